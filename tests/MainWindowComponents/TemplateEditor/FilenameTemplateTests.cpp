/*
 * Checks the path of a filename template between the editor's segments and the store's parts, then
 * the row and sheet that edit it. Segments carry names and parts carry built-in tokens, custom
 * field ids or literal text, so each crossing looks names up against the list of custom fields.
 * The view tests run on a real store: an edit in the field goes to the store, and a change in the
 * store comes back as chips. Some of these updates arrive in a later turn of the event loop, and
 * the tests wait for those.
 */
#include "ComponentsTestSupport.h"

#include "MainWindow/TemplateEditor/CustomTemplateTokenSheet.h"
#include "MainWindow/TemplateEditor/FilenameTemplateMapping.h"
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"

#include "InlineTokenField.h"
#include "InlineTokenFieldController.h"
#include "TokenTextEdit.h"

#include <QAction>
#include <QClipboard>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>

using namespace ComponentsTest;
using namespace FilenameTemplateMapping;

namespace {

TokenSegment text(const char *value)
{
    return TokenSegment::text(QString::fromUtf8(value));
}

TokenSegment chip(const char *name)
{
    return TokenSegment::token(QString::fromUtf8(name));
}

// Each call makes a new id, so two fields made with the same name are still different fields.
CustomFilenameTemplateToken customField(const char *name)
{
    return CustomFilenameTemplateToken{QUuid::createUuid(), QString::fromUtf8(name),
                                       QStringLiteral("prompt")};
}

// Covers the order of the lookup: built-in labels first, trimmed and in any case, then custom
// names exactly as written, and what is left becomes literal text.
TEST(FilenameTemplateMappingTest, SegmentsBecomeParts)
{
    const CustomFilenameTemplateToken country = customField("Country");
    const CustomFilenameTemplateToken dateField = customField("Date");
    // Has the name of the first field but another id, so the result shows which of the two was
    // picked.
    const CustomFilenameTemplateToken twin = customField("Country");
    const QList<CustomFilenameTemplateToken> fields{country, dateField, twin};
    using Value = FilenameTemplatePart::Value;
    struct Case
    {
        const char *name;
        TokenSegment segment;
        Value expected;
    };
    // The chip "Country " shows that trimming serves only the built-in labels: it matches no
    // custom field and keeps its space as text. A chip never fails to map; the worst case is that
    // its name ends up as plain text.
    const Case cases[] = {
        {"text stays text", text(" - "), Value(QStringLiteral(" - "))},
        {"empty text stays", text(""), Value(QString())},
        {"a title", chip("Date"), Value(FilenameTemplateToken::date)},
        {"a title in lower case with spaces", chip(" vendor "), Value(FilenameTemplateToken::vendor)},
        {"a title in upper case", chip("CURRENCY"), Value(FilenameTemplateToken::currency)},
        {"VAT% title", chip("VAT%"), Value(FilenameTemplateToken::vatPercent)},
        {"vat percent label", chip("vat percent"), Value(FilenameTemplateToken::vatPercent)},
        {"VAT Amount title", chip("VAT Amount"), Value(FilenameTemplateToken::vatAmount)},
        {"tax amount label", chip("Tax Amount"), Value(FilenameTemplateToken::vatAmount)},
        {"counter", chip("counter"), Value(FilenameTemplateToken::counter)},
        {"a built-in title wins over a custom field of that name", chip("Date"),
         Value(FilenameTemplateToken::date)},
        {"exact custom name, first of two", chip("Country"), Value(country.id)},
        {"custom names match case-sensitively", chip("country"), Value(QStringLiteral("country"))},
        {"custom names match untrimmed", chip("Country "), Value(QStringLiteral("Country "))},
        {"unknown names are literal text, without brackets", chip("Invoice No"),
         Value(QStringLiteral("Invoice No"))},
        {"the raw value is not a label", chip("vatAmount"), Value(QStringLiteral("vatAmount"))},
    };
    // Only the values are compared, because each mapped part gets an id of its own.
    for (const Case &c : cases)
        EXPECT_EQ(templatePartFromSegment(c.segment, fields).value, c.expected) << c.name;
}

TEST(FilenameTemplateMappingTest, PartsBecomeSegments)
{
    const CustomFilenameTemplateToken country = customField("Country");
    const QList<FilenameTemplatePart> parts{FilenameTemplatePart::token(FilenameTemplateToken::vatAmount),
                                            FilenameTemplatePart::text(QStringLiteral("_")),
                                            FilenameTemplatePart::customToken(country.id),
                                            FilenameTemplatePart::customToken(QUuid::createUuid()),
                                            FilenameTemplatePart::token(FilenameTemplateToken::index)};
    EXPECT_EQ(templateSegments(parts, {country}),
              (TokenSegmentList{chip("VAT Amount"), text("_"), chip("Country"), text(""), chip("Index")}));
}

TEST(FilenameTemplateMappingTest, EveryMappingMakesNewIds)
{
    const TokenSegmentList segments{chip("Date"), text(" - "), chip("Vendor")};
    const QList<FilenameTemplatePart> first = templateParts(segments, {});
    const QList<FilenameTemplatePart> second = templateParts(segments, {});
    // Three parts from each of two runs must give six ids. One id reused within a run or between
    // the runs would make the set smaller.
    QSet<QUuid> ids;
    for (const auto &part : first + second)
        ids.insert(part.id);
    EXPECT_EQ(ids.size(), 6);
    // The ids play no part in the way back: the segments come out as they went in.
    EXPECT_EQ(templateSegments(first, {}), segments);
}

TEST(FilenameTemplateMappingTest, KnownTokensAreTheTitlesThenTheCustomNames)
{
    // The custom names follow in the order of the list, after the ten built-in titles.
    EXPECT_EQ(tokenTitles({customField("Country"), customField("Order")}),
              (QStringList{"Date", "Vendor", "Currency", "Amount", "VAT%", "VAT Amount", "Year", "Month",
                           "Index", "Counter", "Country", "Order"}));
}

// Puts the view into a host window on top of the store that StoreTest provides, so that
// visibility, focus and layout behave as they do in a window.
class FilenameTemplateViewTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // Has to run first, since the view's constructor is given the store.
        StoreTest::SetUp();
        m_host = std::make_unique<QWidget>();
        m_host->resize(500, 60);
        // The host owns the view as its Qt parent; the member is a plain pointer and must not be
        // deleted.
        m_view = new FilenameTemplateView(m_store.get(), m_host.get());
        m_view->resize(480, 34);
        m_host->show();
    }

    void TearDown() override
    {
        // Destroys the view with its host while the store it points to is still there, so this
        // must come before the base class's TearDown.
        m_host.reset();
        StoreTest::TearDown();
    }

    // Types the name into the open sheet and presses its confirming button.
    void fillSheet(const QString &name, const QString &prompt = QString())
    {
        // Stops here if no sheet is open, but the calling test goes on. Each caller confirms or
        // cancels the sheet itself.
        ASSERT_NE(m_view->sheet(), nullptr);
        m_view->sheet()->nameField()->setText(name);
        m_view->sheet()->promptField()->setPlainText(prompt);
    }

    bool sheetOpen() const
    {
        // The flag, the sheet and its visibility must all agree, and the pointer is tested before
        // it is used.
        return m_view->isAddingCustomToken() && m_view->sheet() && m_view->sheet()->isVisible();
    }

    std::unique_ptr<QWidget> m_host;
    FilenameTemplateView *m_view = nullptr;
};

TEST_F(FilenameTemplateViewTest, ShowsTheStoresTemplateAndWritesEditsBack)
{
    EXPECT_EQ(m_view->field()->shownSegments(),
              (TokenSegmentList{chip("Date"), text(" - "), chip("Vendor"), text(" - "), chip("Currency"),
                                chip("Amount")}));
    m_view->controller()->insertToken(QStringLiteral("Year"));
    // The stored template is read one turn later, so that an edit written back with a delay is
    // included.
    nextTurn();
    const TokenSegmentList stored = templateSegments(m_store->templateParts(), {});
    EXPECT_TRUE(stored.contains(chip("Year")));
    // Comparing the store with the field catches a token that was stored at another place than it
    // is shown.
    EXPECT_EQ(stored, m_view->field()->shownSegments());
}

// Text pasted with a line break reaches the stored template as one line.
TEST_F(FilenameTemplateViewTest, PastedLineBreaksReachTheTemplateAsSpaces)
{
    TokenTextEdit *edit = m_view->field()->textView();
    // With the caret behind the last chip, the pasted text forms a segment of its own and can be
    // read as the last one.
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    // Covers three kinds of line break, each of which becomes one space: the pair \r\n does not
    // give two, and the breaks at both ends are kept as spaces too.
    QGuiApplication::clipboard()->setText(QStringLiteral("\r\nPaid\nby card\r"));
    edit->paste();
    nextTurn();
    const TokenSegmentList stored = templateSegments(m_store->templateParts(), {});
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(stored.last().isText());
    EXPECT_EQ(stored.last().value, QStringLiteral(" Paid by card "));
    // The editor has to stay on one line as well, not only the stored text.
    EXPECT_EQ(edit->document()->blockCount(), 1);
}

// Literal text and chips both follow the row's font (chips one point smaller, medium), and the row
// grows with the font instead of cutting its line.
TEST_F(FilenameTemplateViewTest, LiteralTextAndChipsFollowTheRowsFontAtFullHeight)
{
    EXPECT_EQ(m_view->height(), 34) << "the usual desktop font fits the 34-point row";
    // One size below and one above the usual, so the font is followed in both directions; the
    // chips should get 8 and 19 points.
    for (const qreal size : {9.0, 20.0}) {
        SCOPED_TRACE(size);
        QFont font = m_view->font();
        font.setPointSizeF(size);
        m_view->setFont(font);
        const TokenStyle &style = m_view->field()->tokenStyle();
        EXPECT_DOUBLE_EQ(style.font.pointSizeF(), size - 1);
        EXPECT_EQ(style.font.weight(), QFont::Medium);

        // The literal " - " after the first chip is laid out in the row's font.
        TokenTextEdit *edit = m_view->field()->textView();
        const QTextBlock line = edit->document()->firstBlock();
        const int literal = static_cast<int>(line.text().indexOf(QLatin1Char('-')));
        ASSERT_GE(literal, 0);
        // Asks the finished layout which font drew the dash, so it tests what is on screen and not
        // only what was set on the widget.
        const QList<QGlyphRun> runs = line.layout()->glyphRuns(literal, 1);
        ASSERT_FALSE(runs.isEmpty());
        // A raw font knows its size in pixels only, so the row's font is converted through
        // QFontInfo. Half a pixel allows for rounding.
        EXPECT_NEAR(runs.first().rawFont().pixelSize(), QFontInfo(font).pixelSize(), 0.5);

        EXPECT_GE(m_view->field()->height(), int(std::ceil(edit->lineHeight())));
        // The row adds a fixed 10 to the field's height, so it grows by as much as the field does.
        EXPECT_EQ(m_view->height(), m_view->field()->height() + 10);
    }
    // The loop ends with 20 points, which needs more than the usual 34.
    EXPECT_GT(m_view->height(), 34);
}

// A template longer than the row scrolls with the caret; the end that runs on fades out.
TEST_F(FilenameTemplateViewTest, ALongTemplateScrollsAndFadesAtTheCutEnd)
{
    // The fades have no accessor and are found by object name; renaming them would stop the test
    // at the ASSERT below.
    QWidget *leading = m_view->findChild<QWidget *>(QStringLiteral("leadingFade"));
    QWidget *trailing = m_view->findChild<QWidget *>(QStringLiteral("trailingFade"));
    ASSERT_TRUE(leading && trailing);
    EXPECT_FALSE(leading->isVisible());
    EXPECT_FALSE(trailing->isVisible()) << "the whole template fits in 480";

    // Remembered before narrowing, so that a template which wrapped instead of scrolling would be
    // noticed by a taller row.
    const int fullHeight = m_view->height();
    m_view->resize(150, fullHeight);
    TokenTextEdit *edit = m_view->field()->textView();
    // Moving the caret scrolls the text to its beginning, which leaves the cut at the right end
    // only.
    edit->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(waitUntil([&] { return trailing->isVisible(); }));
    EXPECT_FALSE(leading->isVisible());
    EXPECT_EQ(m_view->height(), fullHeight) << "a narrow row keeps its height";
    // The fade has to lie within the field and must not spill over onto what follows it in the
    // row.
    EXPECT_LE(trailing->geometry().right(), m_view->field()->geometry().right());

    // At the other end the roles swap: what is cut off is now on the left.
    edit->moveCursor(QTextCursor::End);
    ASSERT_TRUE(waitUntil([&] { return leading->isVisible(); }));
    EXPECT_FALSE(trailing->isVisible());
}

// The menu's button draws its chevron in the text colour, in its middle and large enough to read,
// and nothing around it while the pointer is elsewhere (no box, no frame).
TEST_F(FilenameTemplateViewTest, TheMenuButtonShowsItsChevronAndNoBox)
{
    QToolButton *button = m_view->insertButton();
    ASSERT_EQ(button->size(), QSize(16, 22));
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A grab is made in device pixels, so the fixed positions below hold only when the screen
    // draws one pixel per point.
    ASSERT_EQ(image.size(), QSize(16, 22));
    const int background = qGray(button->palette().color(QPalette::Window).rgb());
    // Starts as a null rectangle, which a union ignores, so it ends as the smallest one around all
    // the pixels that stand out.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) > 48)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty()) << "a chevron is drawn";
    EXPECT_GE(ink.width(), 8);
    EXPECT_GE(ink.height(), 4);
    EXPECT_LE((ink.center() - QRect(QPoint(), image.size()).center()).manhattanLength(), 2)
        << "in the middle";
    // The rectangle leaves 2 pixels free at the left and right and 4 at the top and bottom of the
    // 16 × 22 button. A frame along the edge would fall outside it.
    EXPECT_TRUE(QRect(2, 4, 12, 14).contains(ink)) << "nothing is drawn around it";
}

TEST_F(FilenameTemplateViewTest, TheMenuListsTitlesADividerCustomFieldsAndCustom)
{
    m_view->rebuildInsertMenu();
    QStringList titles;
    for (QAction *action : m_view->insertMenu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(titles, (QStringList{"Date", "Vendor", "Currency", "Amount", "VAT%", "VAT Amount", "Year",
                                   "Month", "Index", "Counter", "|", "Custom..."}));
    m_store->addCustomTemplateToken(QStringLiteral("Country"), QString());
    m_view->rebuildInsertMenu();
    // Ten titles take the places 0 to 9 and the divider takes 10, so the first custom field is at
    // 11, ahead of "Custom...".
    EXPECT_EQ(m_view->insertMenu()->actions().at(11)->text(), QStringLiteral("Country"));
}

TEST_F(FilenameTemplateViewTest, AddingAFieldInsertsItsChipOnceTheFieldKnowsIt)
{
    m_view->addCustomToken();
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(m_view->sheet()->titleLabel()->text(), QStringLiteral("Custom Field"));
    EXPECT_EQ(m_view->sheet()->actionButton()->text(), QStringLiteral("Add"));
    // A modal sheet keeps the template from being edited while a field is being added.
    EXPECT_TRUE(m_view->sheet()->isModal());
    fillSheet(QStringLiteral("Country"), QStringLiteral("Extract the billing country."));
    m_view->sheet()->actionButton()->click();
    EXPECT_FALSE(m_view->isAddingCustomToken());
    ASSERT_EQ(m_store->customTemplateTokens().size(), 1);
    const QUuid id = m_store->customTemplateTokens().first().id;
    // The field must know the name at once, before the chip is inserted, because a name that is
    // not known maps to plain text. The chip itself may come later, hence the wait.
    EXPECT_TRUE(m_view->field()->tokens().contains(QStringLiteral("Country")));
    ASSERT_TRUE(waitUntil([&] { return m_view->field()->shownSegments().contains(chip("Country")); }));
    // Looks for the field's id in the stored parts. A plain text part reading "Country" would not
    // pass.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(
            m_store->templateParts().cbegin(), m_store->templateParts().cend(),
            [&](const FilenameTemplatePart &p) { return p.customTokenID() && *p.customTokenID() == id; });
    }));
}

TEST_F(FilenameTemplateViewTest, AddingAnExistingNameInOtherCaseInsertsThatField)
{
    // The stored name and the typed one differ in both case and accent, and are still taken as the
    // same field.
    m_store->addCustomTemplateToken(QStringLiteral("Café"), QString());
    m_view->addCustomToken();
    fillSheet(QStringLiteral("cafe"));
    // When adding, the name of an existing custom field is no error: the sheet then serves to
    // insert that field. Renaming another field to it is refused.
    EXPECT_FALSE(m_view->sheet()->nameError().has_value());
    m_view->sheet()->actionButton()->click();
    EXPECT_EQ(m_store->customTemplateTokens().size(), 1);
    // The chip carries the spelling of the stored field and not the one that was typed.
    ASSERT_TRUE(waitUntil([&] { return m_view->field()->shownSegments().contains(chip("Café")); }));
}

TEST_F(FilenameTemplateViewTest, BuiltInLabelsAreRefusedAsNewFields)
{
    for (const char *name : {"Date", "vat amount", " Vendor ", "VAT%"}) {
        m_view->addCustomToken();
        fillSheet(QString::fromUtf8(name));
        EXPECT_EQ(m_view->sheet()->nameError(), FilenameTemplateView::nameTakenMessage()) << name;
        EXPECT_FALSE(m_view->sheet()->actionButton()->isEnabled()) << name;
        // Goes past the disabled button, so the commit itself has to refuse the name as well.
        m_view->commitCustomToken();
        EXPECT_TRUE(sheetOpen()) << name;
        EXPECT_TRUE(m_store->customTemplateTokens().isEmpty()) << name;
        // Closes the sheet so that the next name begins with a new one.
        m_view->sheet()->cancelButton()->click();
        EXPECT_FALSE(m_view->isAddingCustomToken());
    }
}

TEST_F(FilenameTemplateViewTest, ARenameTheStoreRefusesKeepsTheSheetOpenWithTheMessage)
{
    // Keeps a copy of the field, prompt included, to compare with the store at the end.
    const auto country = *m_store->addCustomTemplateToken(QStringLiteral("Country"), QStringLiteral("old"));
    const auto region =
        *m_store->addCustomTemplateToken(QStringLiteral("Region"), QStringLiteral("old region"));
    m_view->editCustomToken(QStringLiteral("Region"));
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(m_view->sheet()->titleLabel()->text(), QStringLiteral("Edit Custom Field"));
    EXPECT_EQ(m_view->sheet()->actionButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(m_view->sheet()->nameField()->text(), QStringLiteral("Region"));
    EXPECT_EQ(m_view->sheet()->promptField()->toPlainText(), QStringLiteral("old region"));
    EXPECT_FALSE(m_view->sheet()->nameError().has_value()) << "its own name is not taken";

    // One name belongs to another custom field in other case and one is a built-in label; both are
    // refused in the same way.
    for (const char *taken : {"country", "Amount"}) {
        fillSheet(QString::fromUtf8(taken), QStringLiteral("new prompt"));
        EXPECT_EQ(m_view->sheet()->nameError(), FilenameTemplateView::nameTakenMessage()) << taken;
        m_view->commitCustomToken();
        EXPECT_TRUE(sheetOpen()) << taken;
        EXPECT_EQ(m_view->sheet()->promptField()->toPlainText(), QStringLiteral("new prompt"))
            << "the text stays";
        // Compares the whole field, so a refused name must not let the new prompt through on its
        // own.
        EXPECT_EQ(m_store->customTemplateTokens().at(1), region) << taken;
    }

    // The same sheet is used again after the two refusals, which shows that a refusal leaves it
    // fully usable.
    fillSheet(QStringLiteral("Canton"), QStringLiteral("new prompt"));
    m_view->sheet()->actionButton()->click();
    EXPECT_FALSE(m_view->isAddingCustomToken());
    EXPECT_FALSE(m_view->editingCustomTokenID().has_value());
    EXPECT_EQ(m_store->customTemplateTokens().at(1).name, QStringLiteral("Canton"));
    EXPECT_EQ(m_store->customTemplateTokens().at(1).prompt, QStringLiteral("new prompt"));
    EXPECT_EQ(m_store->customTemplateTokens().at(0), country);
}

TEST_F(FilenameTemplateViewTest, RenamingAFieldRelabelsItsChips)
{
    const auto field = *m_store->addCustomTemplateToken(QStringLiteral("Country"), QString());
    QList<FilenameTemplatePart> parts = m_store->templateParts();
    // The part refers to the field by its id, so a rename changes the chip's label and nothing in
    // the template.
    parts.append(FilenameTemplatePart::customToken(field.id));
    m_store->setTemplateParts(parts);
    EXPECT_TRUE(m_view->field()->shownSegments().contains(chip("Country")));
    m_view->editCustomToken(QStringLiteral("Country"));
    fillSheet(QStringLiteral("Nation"));
    m_view->sheet()->actionButton()->click();
    // No wait is needed here: the chip must carry the new name as soon as the sheet is confirmed.
    EXPECT_TRUE(m_view->field()->shownSegments().contains(chip("Nation")));
    EXPECT_EQ(*m_store->templateParts().last().customTokenID(), field.id);
}

TEST_F(FilenameTemplateViewTest, EditingAnUnknownChipDoesNothingAndCancelClearsTheId)
{
    m_view->editCustomToken(QStringLiteral("Nope"));
    EXPECT_FALSE(m_view->isAddingCustomToken());
    m_store->addCustomTemplateToken(QStringLiteral("Country"), QString());
    m_view->editCustomToken(QStringLiteral("Country"));
    // Makes sure that an id was set at all, as the check after the cancel would pass without one.
    ASSERT_TRUE(m_view->editingCustomTokenID().has_value());
    m_view->sheet()->cancelButton()->click();
    EXPECT_FALSE(m_view->isAddingCustomToken());
    EXPECT_FALSE(m_view->editingCustomTokenID().has_value());
}

TEST(CustomTemplateTokenSheetTest, ABlankNameDisablesTheActionAnEmptyPromptDoesNot)
{
    // The sheet lives on the stack and gets no parent, so no other widget will delete it.
    CustomTemplateTokenSheet sheet(QStringLiteral("Custom Field"), QStringLiteral("Add"), QString(),
                                   QString(), nullptr);
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    // Spaces and tabs alone count as blank, so the name is trimmed before the action is enabled.
    sheet.nameField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("x"));
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
    // Read while the action is enabled: a name is enough and the prompt may be left empty.
    EXPECT_TRUE(sheet.promptField()->toPlainText().isEmpty());
    EXPECT_EQ(sheet.nameField()->placeholderText(), QStringLiteral("Country"));
    EXPECT_EQ(sheet.promptField()->placeholderText(),
              QStringLiteral("Extract the billing country from the document."));
    EXPECT_EQ(sheet.width(), 380);
}

} // namespace
