// Draws four realistic, different invoices as PDFs: two with a text layer, two as image-only
// scans (rasterised, slightly rotated, with paper noise) so that text recognition is needed.
// Their true fields are recorded in tests/support/SampleInvoiceTruth.h; change both together.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTextStream>

#include <cmath>
#include <functional>

namespace {

// All drawing happens in points (1/72 inch) so the same code serves the PDF and the scan image.
class Sheet
{
public:
    // The sheet keeps only a reference to the painter, so the painter must be active already and
    // outlive the sheet. The size is stored as given, in points, and is used for centring and for
    // reaching the page edges; it sets no clipping.
    Sheet(QPainter &painter, const QSizeF &size)
        : m_painter(painter)
        , m_size(size)
    {}

    QSizeF size() const { return m_size; }
    QPainter &painter() { return m_painter; }

    // The font stays in force for every later text, right and centre call, so set it before
    // measuring or drawing. Bold and family fall back to regular sans each time: font(9) after
    // font(9, true) ends the bold.
    void font(qreal points, bool bold = false, const QString &family = QStringLiteral("DejaVu Sans"))
    {
        QFont f(family);
        f.setPointSizeF(points);
        f.setBold(bold);
        m_painter.setFont(f);
    }

    // The y is the text's baseline, not its top, so glyphs rise above it. Nothing wraps or is
    // clipped to a column; a long string simply runs on to the right.
    void text(qreal x, qreal y, const QString &text) { m_painter.drawText(QPointF(x, y), text); }

    // Draws text that ends at rightEdge by measuring it first in the painter's current font. The
    // metrics take the painter's own device, because the width of a point-sized font depends on
    // the device's resolution; measured for another device, the amounts would no longer line up.
    void right(qreal rightEdge, qreal y, const QString &text)
    {
        const qreal width = QFontMetricsF(m_painter.font(), m_painter.device()).horizontalAdvance(text);
        m_painter.drawText(QPointF(rightEdge - width, y), text);
    }

    // Centres on the page width, not between margins. Text wider than the page gets a negative
    // start and runs off both edges equally.
    void centre(qreal y, const QString &text)
    {
        const qreal width = QFontMetricsF(m_painter.font(), m_painter.device()).horizontalAdvance(text);
        m_painter.drawText(QPointF((m_size.width() - width) / 2, y), text);
    }

    // Leaves its pen set on the painter. The colour is black, so text drawn afterwards, which
    // takes its colour from the pen, stays black.
    void rule(qreal x1, qreal x2, qreal y, qreal width = 0.6)
    {
        m_painter.setPen(QPen(Qt::black, width));
        m_painter.drawLine(QPointF(x1, y), QPointF(x2, y));
    }

    // The fill ignores the pen; resetting the pen to black afterwards lets a caller write straight
    // onto the box, as the table header does. Draw the box before its text or it covers it.
    void box(const QRectF &rect, const QColor &fill)
    {
        m_painter.fillRect(rect, fill);
        m_painter.setPen(Qt::black);
    }

private:
    QPainter &m_painter;
    QSizeF m_size;
};

// One table row, already formatted as it is to be printed, because notation differs by invoice:
// "1'000", "2 Stk.", "£18.50". Nothing is calculated from these strings, so row totals, subtotal,
// tax and total must be kept consistent by hand. Rows are filled by position, so the field order
// matters.
struct Line
{
    QString description;
    QString quantity;
    QString unitPrice;
    QString total;
};

// Draws a shaded header and one row per line, with the description aligned left and the other
// three columns aligned right. It does not report where it ends, so callers place their totals at
// fixed heights. With top 380 and four rows, the baselines are 402, 419, 436 and 453 and the
// closing rule lies at 461, clear of the subtotal at 490. Adding rows means moving the totals.
void lineTable(Sheet &s, qreal top, const QStringList &headers, const QList<Line> &lines, qreal left = 56,
               qreal right = 539)
{
    // The band runs from 13 points above the header's baseline to 5 below it, enclosing both
    // ascenders and descenders.
    s.box(QRectF(left, top - 13, right - left, 18), QColor(225, 225, 225));
    // The header cells are read with value(), which gives an empty string for a missing entry, so
    // a short header list leaves a blank cell instead of failing.
    s.font(9, true);
    s.text(left + 4, top, headers.value(0));
    s.right(right - 170, top, headers.value(1));
    s.right(right - 80, top, headers.value(2));
    s.right(right - 4, top, headers.value(3));
    s.font(9);
    qreal y = top + 22;
    for (const Line &line : lines) {
        s.text(left + 4, y, line.description);
        s.right(right - 170, y, line.quantity);
        s.right(right - 80, y, line.unitPrice);
        s.right(right - 4, y, line.total);
        y += 17;
    }
    // After the loop y is already one row too far, so subtracting 9 puts the rule 8 points below
    // the last baseline. With no lines at all it lands 13 points below the header's baseline.
    s.rule(left, right, y - 9);
}

// Swiss notation: an apostrophe for thousands, a decimal point and dotted dates. The figures agree
// with each other: 120.00 + 280.00 + 650.00 + 190.00 = 1'240.00, 8.1 % of that is 100.44, and
// together they make 1'340.44. The due date is 30 days after the invoice date, as the payment
// terms at the foot say.
void swissInvoice(Sheet &s)
{
    s.font(18, true);
    s.text(56, 80, QStringLiteral("Bergblick Druckerei AG"));
    s.font(9);
    s.text(56, 96, QStringLiteral("Bahnhofstrasse 12 · 8001 Zürich · Schweiz"));
    s.text(56, 108, QStringLiteral("Tel. +41 44 210 45 80 · info@bergblick-druck.ch"));
    s.text(56, 120, QStringLiteral("MWST-Nr. CHE-114.287.930 MWST"));

    s.font(10);
    s.text(340, 170, QStringLiteral("Atelier Sonnenweg GmbH"));
    s.text(340, 184, QStringLiteral("z. Hd. Frau Laura Meier"));
    s.text(340, 198, QStringLiteral("Sonnenweg 4"));
    s.text(340, 212, QStringLiteral("3011 Bern"));

    s.font(16, true);
    s.text(56, 270, QStringLiteral("Rechnung"));
    s.font(10);
    s.text(56, 294, QStringLiteral("Rechnungsnummer:"));
    s.text(170, 294, QStringLiteral("2024-0315"));
    s.text(56, 308, QStringLiteral("Rechnungsdatum:"));
    s.text(170, 308, QStringLiteral("15.03.2024"));
    s.text(56, 322, QStringLiteral("Zahlbar bis:"));
    s.text(170, 322, QStringLiteral("14.04.2024"));
    s.text(56, 336, QStringLiteral("Kundennummer:"));
    s.text(170, 336, QStringLiteral("K-40821"));

    lineTable(s, 380,
              {QStringLiteral("Beschreibung"), QStringLiteral("Menge"), QStringLiteral("Preis CHF"),
               QStringLiteral("Betrag CHF")},
              {{QStringLiteral("Visitenkarten, 350 g/m², beidseitig"), QStringLiteral("500"),
                QStringLiteral("0.24"), QStringLiteral("120.00")},
               {QStringLiteral("Flyer A5, 135 g/m², 4/4-farbig"), QStringLiteral("1'000"),
                QStringLiteral("0.28"), QStringLiteral("280.00")},
               {QStringLiteral("Plakate A2, 170 g/m²"), QStringLiteral("50"), QStringLiteral("13.00"),
                QStringLiteral("650.00")},
               {QStringLiteral("Gestaltung und Druckvorstufe"), QStringLiteral("2 h"),
                QStringLiteral("95.00"), QStringLiteral("190.00")}});

    s.font(10);
    s.text(330, 490, QStringLiteral("Zwischensumme"));
    s.right(535, 490, QStringLiteral("1'240.00"));
    s.text(330, 506, QStringLiteral("MWST 8.1 %"));
    s.right(535, 506, QStringLiteral("100.44"));
    s.rule(330, 539, 514);
    s.font(11, true);
    s.text(330, 530, QStringLiteral("Total CHF"));
    s.right(535, 530, QStringLiteral("1'340.44"));

    s.font(9);
    s.text(56, 600, QStringLiteral("Zahlbar innert 30 Tagen netto. Vielen Dank für Ihren Auftrag."));
    s.text(56, 614, QStringLiteral("Bank: Zürcher Kantonalbank · IBAN CH93 0070 0110 0012 3456 7"));
    s.rule(56, 539, 770, 0.4);
    s.font(8);
    s.text(56, 784,
           QStringLiteral("Bergblick Druckerei AG · Handelsregister Kanton Zürich · CHE-114.287.930"));
}

// German notation, with a decimal comma and the euro sign after the amount. 578,00 + 64,90 + 19,00
// = 661,90; 19 % is 125,761, printed as 125,76; the total is 787,66. The invoice number and the
// due date each appear twice on the page, so change both places together.
void germanInvoice(Sheet &s)
{
    // The small sender line at height 150 is drawn before the letterhead at 78. This page keeps
    // its text layer, where text is stored in drawing order, so moving these blocks can change
    // what a text extractor returns even though the page looks the same.
    s.font(8);
    s.text(56, 150, QStringLiteral("Müller & Söhne GmbH · Königstraße 45 · 70173 Stuttgart"));
    s.rule(56, 300, 154, 0.3);
    s.font(10);
    s.text(56, 172, QStringLiteral("Kanzlei Brandt & Partner"));
    s.text(56, 186, QStringLiteral("Herrn Jonas Brandt"));
    s.text(56, 200, QStringLiteral("Lindenallee 8"));
    s.text(56, 214, QStringLiteral("10115 Berlin"));

    s.font(20, true, QStringLiteral("DejaVu Serif"));
    s.right(539, 78, QStringLiteral("Müller & Söhne GmbH"));
    s.font(9);
    s.right(539, 94, QStringLiteral("Büromöbel und Einrichtung"));
    s.right(539, 106, QStringLiteral("Königstraße 45, 70173 Stuttgart"));
    s.right(539, 118, QStringLiteral("USt-IdNr.: DE 287 431 906"));

    s.font(9);
    s.text(360, 172, QStringLiteral("Rechnungsnr.:"));
    s.right(539, 172, QStringLiteral("RE-2024-0871"));
    s.text(360, 186, QStringLiteral("Rechnungsdatum:"));
    s.right(539, 186, QStringLiteral("07.05.2024"));
    s.text(360, 200, QStringLiteral("Lieferdatum:"));
    s.right(539, 200, QStringLiteral("06.05.2024"));
    s.text(360, 214, QStringLiteral("Fällig am:"));
    s.right(539, 214, QStringLiteral("21.05.2024"));

    s.font(14, true);
    s.text(56, 270, QStringLiteral("Rechnung RE-2024-0871"));
    s.font(10);
    s.text(56, 292, QStringLiteral("Sehr geehrter Herr Brandt,"));
    s.text(56, 306, QStringLiteral("wir berechnen Ihnen folgende Lieferung:"));

    lineTable(s, 340,
              {QStringLiteral("Artikel"), QStringLiteral("Menge"), QStringLiteral("Einzelpreis"),
               QStringLiteral("Gesamt")},
              // Each quantity carries its unit: in the text layer the columns are joined by
              // ordinary spaces, and a bare "2" before "289,00 €" reads as one number, 2 289,00.
              {{QStringLiteral("Bürostuhl „Ergo Pro“, schwarz"), QStringLiteral("2 Stk."),
                QStringLiteral("289,00 €"), QStringLiteral("578,00 €")},
               {QStringLiteral("Schreibtischlampe LED, dimmbar"), QStringLiteral("1 Stk."),
                QStringLiteral("64,90 €"), QStringLiteral("64,90 €")},
               {QStringLiteral("Lieferung und Montage"), QStringLiteral("1 psch."), QStringLiteral("19,00 €"),
                QStringLiteral("19,00 €")}});

    s.font(10);
    s.text(330, 432, QStringLiteral("Nettobetrag"));
    s.right(535, 432, QStringLiteral("661,90 €"));
    s.text(330, 448, QStringLiteral("zzgl. 19 % MwSt."));
    s.right(535, 448, QStringLiteral("125,76 €"));
    s.rule(330, 539, 456);
    s.font(11, true);
    s.text(330, 472, QStringLiteral("Gesamtbetrag"));
    s.right(535, 472, QStringLiteral("787,66 €"));

    s.font(9);
    s.text(56, 530, QStringLiteral("Bitte überweisen Sie den Betrag bis zum 21.05.2024 ohne Abzug."));
    s.text(56, 544, QStringLiteral("Mit freundlichen Grüßen, Ihr Team von Müller & Söhne"));
    s.rule(56, 539, 770, 0.4);
    s.font(7);
    s.text(56, 782,
           QStringLiteral("Müller & Söhne GmbH · Amtsgericht Stuttgart HRB 734512 · Geschäftsführer: "
                          "Karl Müller"));
    s.text(56, 792,
           QStringLiteral("Volksbank Stuttgart · IBAN DE44 6009 0100 0123 4567 89 · BIC VOBADESSXXX"));
}

// British notation, with the pound sign in front and dates with the month written out. 111.00 +
// 168.00 + 72.50 + 12.00 = 363.50, 20% of it is 72.70, and the total is 436.20. The due date, 1
// November, is 30 days after 2 October, matching the payment terms.
void ukInvoice(Sheet &s)
{
    // Takes its width from the sheet so the dark bar spans the whole page, while the rest of the
    // layout uses fixed A4 coordinates.
    s.box(QRectF(0, 0, s.size().width(), 12), QColor(40, 40, 40));
    s.font(17, true, QStringLiteral("DejaVu Serif"));
    s.text(56, 70, QStringLiteral("Harbour & Finch Stationers Ltd"));
    s.font(9);
    s.text(56, 86, QStringLiteral("22 Quay Street, Bristol BS1 4DJ, United Kingdom"));
    s.text(56, 98, QStringLiteral("accounts@harbourfinch.co.uk · 0117 496 0321"));
    s.text(56, 110, QStringLiteral("VAT Reg. No. GB 274 9185 36"));

    s.font(22, true);
    s.right(539, 150, QStringLiteral("TAX INVOICE"));
    s.font(10, true);
    s.text(56, 170, QStringLiteral("Bill to"));
    s.font(10);
    s.text(56, 184, QStringLiteral("Northgate Architects LLP"));
    s.text(56, 198, QStringLiteral("5 Ropewalk Lane"));
    s.text(56, 212, QStringLiteral("Bath BA1 2QT"));

    s.text(360, 184, QStringLiteral("Invoice no."));
    s.right(539, 184, QStringLiteral("INV-10452"));
    s.text(360, 198, QStringLiteral("Invoice date"));
    s.right(539, 198, QStringLiteral("2 October 2024"));
    s.text(360, 212, QStringLiteral("Due date"));
    s.right(539, 212, QStringLiteral("1 November 2024"));
    s.text(360, 226, QStringLiteral("PO number"));
    s.right(539, 226, QStringLiteral("NA-7731"));

    lineTable(s, 280,
              {QStringLiteral("Description"), QStringLiteral("Qty"), QStringLiteral("Unit price"),
               QStringLiteral("Amount")},
              {{QStringLiteral("A3 cartridge paper, 200 gsm (pack of 50)"), QStringLiteral("6"),
                QStringLiteral("£18.50"), QStringLiteral("£111.00")},
               {QStringLiteral("Technical pens, set of 8"), QStringLiteral("4"), QStringLiteral("£42.00"),
                QStringLiteral("£168.00")},
               {QStringLiteral("Archival storage boxes"), QStringLiteral("10"), QStringLiteral("£7.25"),
                QStringLiteral("£72.50")},
               {QStringLiteral("Courier delivery"), QStringLiteral("1"), QStringLiteral("£12.00"),
                QStringLiteral("£12.00")}});

    s.font(10);
    s.text(330, 390, QStringLiteral("Subtotal"));
    s.right(535, 390, QStringLiteral("£363.50"));
    s.text(330, 406, QStringLiteral("VAT @ 20%"));
    s.right(535, 406, QStringLiteral("£72.70"));
    s.rule(330, 539, 414);
    s.font(11, true);
    s.text(330, 430, QStringLiteral("Total due (GBP)"));
    s.right(535, 430, QStringLiteral("£436.20"));

    s.font(9);
    s.text(56, 490,
           QStringLiteral("Payment terms: 30 days. Please quote the invoice number with your payment."));
    s.text(56, 504,
           QStringLiteral("Bank transfer to Harbour & Finch Stationers Ltd, sort code 40-12-76, "
                          "account 31926819."));
    s.font(8);
    s.text(56, 790, QStringLiteral("Registered in England and Wales, company no. 08123456."));
}

// A narrow till receipt whose right-hand column and rules are placed from the sheet's width, 12
// points in from each edge. The items add up to 25.50, 8.25% tax is 2.10375, printed as 2.10, and
// the total is 27.60. The total appears twice, with a dollar sign and again as USD on the card
// line.
void usReceipt(Sheet &s)
{
    const qreal w = s.size().width();
    // The shop's name on one line, as its till prints it.
    s.font(10.5, true, QStringLiteral("DejaVu Sans Mono"));
    s.centre(42, QStringLiteral("Cedar Street Coffee Roasters"));
    s.font(7.5, false, QStringLiteral("DejaVu Sans Mono"));
    s.centre(64, QStringLiteral("418 Cedar Street"));
    s.centre(74, QStringLiteral("Austin, TX 78701"));
    s.centre(84, QStringLiteral("(512) 555-0148"));
    s.text(12, 104, QStringLiteral("Nov 22, 2024"));
    s.right(w - 12, 104, QStringLiteral("08:14 AM"));
    s.text(12, 114, QStringLiteral("Order #4417"));
    s.right(w - 12, 114, QStringLiteral("Server: Maya"));
    s.rule(12, w - 12, 121, 0.4);
    struct Item
    {
        QString name;
        QString price;
    };
    const QList<Item> items = {{QStringLiteral("Latte 16oz"), QStringLiteral("5.25")},
                               {QStringLiteral("  + Oat milk"), QStringLiteral("0.75")},
                               {QStringLiteral("Blueberry Muffin"), QStringLiteral("3.75")},
                               {QStringLiteral("Whole Bean 12oz"), QStringLiteral("15.75")}};
    // From here y is a running baseline, so adding an item pushes everything below it down. The
    // four items stand at 134, 145, 156 and 167, the subtotal at 184, the total at 209 and the
    // last line at 265, on a page 330 points high.
    qreal y = 134;
    for (const Item &item : items) {
        s.text(12, y, item.name);
        s.right(w - 12, y, item.price);
        y += 11;
    }
    // y is already at the next row, 178 for four items; the rule goes 4 points above that, and the
    // subtotal 6 below, to leave space around it.
    s.rule(12, w - 12, y - 4, 0.4);
    y += 6;
    s.text(12, y, QStringLiteral("Subtotal"));
    s.right(w - 12, y, QStringLiteral("25.50"));
    y += 11;
    s.text(12, y, QStringLiteral("Sales Tax 8.25%"));
    s.right(w - 12, y, QStringLiteral("2.10"));
    y += 14;
    s.font(10, true, QStringLiteral("DejaVu Sans Mono"));
    s.text(12, y, QStringLiteral("TOTAL"));
    s.right(w - 12, y, QStringLiteral("$27.60"));
    y += 16;
    s.font(7.5, false, QStringLiteral("DejaVu Sans Mono"));
    s.text(12, y, QStringLiteral("VISA ************4821"));
    s.right(w - 12, y, QStringLiteral("USD 27.60"));
    y += 10;
    s.text(12, y, QStringLiteral("Auth code 083215"));
    y += 20;
    s.centre(y, QStringLiteral("Thank you for visiting!"));
    s.centre(y + 10, QStringLiteral("cedarstreetcoffee.com"));
}

struct Invoice
{
    // Includes the extension. It is joined to the output folder and, for pages with a text layer,
    // its base name also becomes the PDF's title.
    QString fileName;
    // The size both of the PDF page and of the sheet handed to draw, so the drawing and the page
    // agree.
    QSizeF pageSizePoints;
    bool scanned;
    // Draws the whole page onto the given sheet. It must rely only on the sheet, since the painter
    // behind it may belong to a PDF or to an image.
    std::function<void(Sheet &)> draw;
};

// A crude scanner: greyish paper, a slight rotation, sensor noise and a few specks.
QImage scan(const Invoice &invoice, quint32 seed)
{
    constexpr qreal dpi = 200;
    // Pixels per point, about 2.78. An A4 page of 595 by 842 points becomes 1653 by 2339 pixels.
    const qreal scale = dpi / 72;
    const QSize pixels(qRound(invoice.pageSizePoints.width() * scale),
                       qRound(invoice.pageSizePoints.height() * scale));
    QImage page(pixels, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The image claims 72 dots per inch although it holds 200, so that a point-sized font comes
    // out at one unit per point. The painter's scale then enlarges text and coordinates alike;
    // declaring 200 here as well would enlarge the text twice.
    page.setDotsPerMeterX(qRound(72 / 0.0254));
    page.setDotsPerMeterY(qRound(72 / 0.0254));
    {
        // The block ends the painter before the finished page is used as the source of the next
        // drawing.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        Sheet sheet(painter, invoice.pageSizePoints);
        invoice.draw(sheet);
    }

    // A fixed seed makes the noise and specks repeatable. Both draw from this one generator in
    // turn, so an extra draw anywhere changes all the values after it.
    QRandomGenerator random(seed);
    QImage paper(pixels, QImage::Format_Grayscale8);
    paper.fill(QColor(236, 236, 232));
    {
        // The transforms apply to the page in reverse order: its middle is moved to the origin, 8
        // pixels right and 5 down of centre, then it is turned, then moved back to the middle of
        // the paper. Without the two translations it would turn about its top left corner.
        QPainter painter(&paper);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(pixels.width() / 2.0, pixels.height() / 2.0);
        // An odd seed turns the page 1.2 degrees clockwise, an even one 0.9 degrees the other way.
        painter.rotate(seed % 2 ? 1.2 : -0.9);
        painter.translate(-pixels.width() / 2.0 + 8, -pixels.height() / 2.0 + 5);
        // Multiplying keeps the paper's grey wherever the page is white and leaves black ink
        // black. Ordinary drawing would cover the grey with the page's white and show it only at
        // the tilted edges.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.drawImage(0, 0, page);
    }
    for (int y = 0; y < paper.height(); ++y) {
        // Each row is fetched by itself because image rows are padded to a multiple of four bytes:
        // a row of 1653 grey pixels takes 1656.
        uchar *row = paper.scanLine(y);
        for (int x = 0; x < paper.width(); ++x) {
            // bounded(17) gives 0 to 16, so the noise runs evenly from -8 to 8.
            const int noise = static_cast<int>(random.bounded(17)) - 8;
            // Without the bound, the cast would wrap around: black at 0 with noise of -8 would
            // become 248, a nearly white dot in the ink.
            row[x] = static_cast<uchar>(qBound(0, row[x] + noise, 255));
        }
    }
    for (int speck = 0; speck < 180; ++speck) {
        const int x = static_cast<int>(random.bounded(paper.width()));
        const int y = static_cast<int>(random.bounded(paper.height()));
        // The radius is 1 or 2, so a speck is a square of 3 by 3 or 5 by 5 pixels in dark greys
        // from 60 to 119. Its centre may lie on the edge of the paper, hence the bounds test on
        // each pixel.
        const int radius = 1 + static_cast<int>(random.bounded(2));
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx)
                if (x + dx >= 0 && x + dx < paper.width() && y + dy >= 0 && y + dy < paper.height())
                    paper.scanLine(y + dy)[x + dx] = static_cast<uchar>(60 + random.bounded(60));
        }
    }
    return paper;
}

// Scanners write one JPEG per page; QPdfWriter would re-encode the image at a fixed high quality,
// which makes a noisy page far larger than a real scan, so scanned pages are written directly.
bool writeScannedPdf(const QString &path, const QSizeF &pagePoints, const QImage &image)
{
    // The image is encoded before the output file is opened, so a failed encoding leaves an
    // existing file untouched. The image must be 8-bit greyscale, as scan returns it, because the
    // PDF below declares the JPEG as DeviceGray.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(55);
        if (!writer.write(image))
            return false;
    }
    const QByteArray width = QByteArray::number(pagePoints.width());
    const QByteArray height = QByteArray::number(pagePoints.height());
    // A PDF image fills a square of one unit, so the matrix stretches it to the page: for A4 this
    // is "q 595 0 0 842 0 0 cm /Im0 Do Q".
    const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
    // The position in the list gives the object number, starting at 1, and references such as "4 0
    // R" are written out by hand. Reordering or inserting entries breaks them. The catalogue must
    // stay first and the producer entry last, because the trailer points to them by those places.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
            "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) + " /Height " +
            QByteArray::number(image.height()) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Producer (Dossio sample invoices) >>",
    };
    // The comment line of four bytes above 127 marks the file as binary, so that tools do not
    // treat it as text. The header is 15 bytes long, which makes 15 the offset of the first
    // object.
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the cross-reference table must
        // point at the first digit of "1 0 obj".
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One more entry than there are objects, because the table begins with the customary free
    // entry for object 0. Each entry must be exactly 20 bytes, as readers find them by position:
    // the zero-padded offset, such as 0000000015, and the space before the line break are both
    // needed for that.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info " +
           QByteArray::number(objects.size()) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pdf) == pdf.size();
}

// Writes one invoice by either route. Only the scanned route uses the seed; the other draws
// straight onto the PDF, which keeps the text as text.
bool writeInvoice(const Invoice &invoice, const QString &folder, quint32 seed)
{
    const QString path = folder + QLatin1Char('/') + invoice.fileName;
    if (invoice.scanned)
        return writeScannedPdf(path, invoice.pageSizePoints, scan(invoice, seed));
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("Dossio sample invoices"));
    writer.setTitle(QFileInfo(invoice.fileName).completeBaseName());
    // ExactMatch stops Qt from replacing the receipt's unusual size with a nearby standard one.
    writer.setPageSize(QPageSize(invoice.pageSizePoints, QPageSize::Point, QString(), QPageSize::ExactMatch));
    // Without margins the painter's origin is the corner of the page, as the drawing code expects.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so no scaling is needed here. The page
    // settings have to come before begin, which opens the first page with them.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    Sheet sheet(painter, invoice.pageSizePoints);
    invoice.draw(sheet);
    return painter.end();
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before the application object is created, which picks its platform then. It lets
    // the program run without a display, while the application object itself is still needed for
    // fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: make-sample-invoices <output folder>\n";
        // A wrong call returns 2; a failure to create the folder or write a file returns 1.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        err << "cannot create " << folder << "\n";
        return 1;
    }
    const QSizeF a4(595, 842);
    const QList<Invoice> invoices = {
        {QStringLiteral("Scanned Document 0003.pdf"), a4, true, swissInvoice},
        {QStringLiteral("My Scan 006.pdf"), a4, true, ukInvoice},
        {QStringLiteral("Untitled Scan 0012.pdf"), a4, false, germanInvoice},
        {QStringLiteral("Document 0007.pdf"), QSizeF(227, 330), false, usReceipt},
    };
    // The seed rises for every invoice, scanned or not, so the list order decides the tilt and
    // noise: the first gets 3 and leans clockwise, the second gets 4 and leans the other way.
    // Putting an entry before them changes both scans.
    quint32 seed = 3;
    for (const Invoice &invoice : invoices) {
        // Stops at the first failure; invoices written before it stay in the folder.
        if (!writeInvoice(invoice, folder, seed++)) {
            err << "cannot write " << invoice.fileName << "\n";
            return 1;
        }
    }
    return 0;
}
