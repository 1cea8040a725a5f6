/*
 * Checks how segments leave and enter a token field by clipboard and by drag and drop. Copying
 * offers two forms side by side: JSON under a MIME type of its own, which brings chips back as
 * chips, and plain text for other programs. On the way in the JSON is preferred, and plain text is
 * used when the JSON can't be decoded. The encoder and decoder are tested alone first, then
 * through two real editors whose reported changes are collected. Positions in these tests count a
 * chip as one character.
 */
#include "SegmentClipboard.h"
#include "TokenFieldTestSupport.h"
#include "TokenTextEdit.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <functional>

using namespace TokenFieldTest;

namespace {

TEST(SegmentClipboard, EncodesOneObjectPerSegment)
{
    const std::optional<QByteArray> json =
        encodeClipboardSegments({token("Date"), text(" - "), token("Vendor")});
    ASSERT_TRUE(json);
    EXPECT_EQ(decodeClipboardSegments(*json),
              (TokenSegmentList{token("Date"), text(" - "), token("Vendor")}));
    // The exact bytes are compared as well as the round trip, since a change made to encoder and
    // decoder alike would pass the round trip and still break the stored form.
    EXPECT_EQ(
        *json,
        QByteArrayLiteral(
            R"([{"kind":"token","value":"Date"},{"kind":"text","value":" - "},{"kind":"token","value":"Vendor"}])"));
    // An empty list is encoded as an empty array, which differs from no result at all.
    EXPECT_EQ(encodeClipboardSegments({}), QByteArrayLiteral("[]"));
}

// Two outcomes must be kept apart: std::nullopt means the data as a whole is refused, which lets a
// paste fall back to plain text, while an empty list means well-formed data that holds nothing
// usable. One malformed element refuses the whole array, even after a good one; an unknown kind
// only drops its own element.
TEST(SegmentClipboard, DecodesStrictlyButSkipsUnknownKinds)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        std::optional<TokenSegmentList> expected;
    };
    const Case cases[] = {
        {"members in either order", R"([{"value":"Date","kind":"token"}])", TokenSegmentList{token("Date")}},
        {"extra members ignored", R"([{"kind":"text","value":"a","x":1}])", TokenSegmentList{text("a")}},
        {"unknown kind skipped", R"([{"kind":"token","value":"Date"},{"kind":"image","value":"x"}])",
         TokenSegmentList{token("Date")}},
        {"kind is case-sensitive", R"([{"kind":"Token","value":"Date"}])", TokenSegmentList{}},
        {"adjacent texts not merged", R"([{"kind":"text","value":"a"},{"kind":"text","value":"b"}])",
         TokenSegmentList{text("a"), text("b")}},
        {"empty array", "[]", TokenSegmentList{}},
        {"missing value", R"([{"kind":"token"}])", std::nullopt},
        {"value not a string", R"([{"kind":"token","value":3}])", std::nullopt},
        {"element not an object", R"([{"kind":"text","value":"a"},"b"])", std::nullopt},
        {"not an array", R"({"kind":"text","value":"a"})", std::nullopt},
        {"not JSON", "[{", std::nullopt},
        {"empty data", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeClipboardSegments(c.data), c.expected) << c.name;
}

struct ClipboardFixture : ::testing::Test
{
    ClipboardFixture()
    {
        // The clipboard outlives the fixture, so what an earlier test left there has to go first.
        QGuiApplication::clipboard()->clear();
        for (TokenTextEdit *edit : {&source, &target}) {
            edit->resize(300, 24);
            edit->show();
        }
        QObject::connect(&source, &TokenTextEdit::segmentsChanged, &source,
                         [this](const TokenSegmentList &segments) { reports.append(segments); });
    }

    // With `from` equal to `to` this only places the caret. Otherwise the caret ends at `to` and
    // the anchor stays at `from`.
    static void select(TokenTextEdit &edit, int from, int to)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
    static const QMimeData *clipboard() { return QGuiApplication::clipboard()->mimeData(); }
    static void setClipboard(const QByteArray &json, const QString &plain)
    {
        // The clipboard takes ownership of the object given to setMimeData(), so it is made on the
        // heap and not deleted here.
        auto *data = new QMimeData;
        data->setData(segmentsMimeType(), json);
        data->setText(plain);
        QGuiApplication::clipboard()->setMimeData(data);
    }

    TokenTextEdit source;
    TokenTextEdit target;
    // What the source editor reported, oldest first; the target editor's changes are not recorded.
    QList<TokenSegmentList> reports;
};

TEST_F(ClipboardFixture, CopyWritesSegmentsAndReadablePlainText)
{
    source.loadSegments({token("Date"), text(" - "), token("Vendor"), text("x")}, source.currentStyle());
    // Date takes position 0, " - " takes 1 to 3 and Vendor 4, so 0 to 5 selects all but the final
    // x.
    select(source, 0, 5);
    QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(clipboard()->hasFormat(segmentsMimeType()));
    EXPECT_EQ(decodeClipboardSegments(clipboard()->data(segmentsMimeType())),
              (TokenSegmentList{token("Date"), text(" - "), token("Vendor")}));
    EXPECT_EQ(clipboard()->text(), QStringLiteral("[Date] - [Vendor]"));
    // Copying is not an edit, so the owner hears nothing.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ClipboardFixture, CopyOfPlainTextWritesOneTextEntryAndEmptySelectionNone)
{
    source.loadSegments({text("ab cd")}, source.currentStyle());
    // Positions 1 to 4 of "ab cd" hold "b c".
    select(source, 1, 4);
    source.copy();
    EXPECT_EQ(decodeClipboardSegments(clipboard()->data(segmentsMimeType())), TokenSegmentList{text("b c")});

    QGuiApplication::clipboard()->clear();
    select(source, 2, 2);
    source.copy();
    // mimeData() may return null for an empty clipboard, hence the check before the format is
    // asked for.
    EXPECT_FALSE(clipboard() && clipboard()->hasFormat(segmentsMimeType()));
}

TEST_F(ClipboardFixture, ChipPastedIntoAnotherFieldTakesItsStyle)
{
    source.loadSegments({token("Date")}, source.currentStyle());
    // The target gets a style that differs from the source's, so the comparison at the end shows
    // whose style the pasted chip took. The JSON carries only kind and value, no style.
    TokenStyle receiving = target.currentStyle();
    receiving.cornerRadius = 8;
    receiving.showsCloseButton = false;
    target.setCurrentStyle(receiving);
    select(source, 0, 1);
    QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClicks(&target, QStringLiteral("ab"));
    select(target, 1, 1);
    QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(target.segments(), (TokenSegmentList{text("a"), token("Date"), text("b")}));
    EXPECT_EQ(target.textCursor().position(), 2);
    const QList<TokenTextEdit::TokenHit> hits = target.tokenHits();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(tokenAttachmentStyle(hits.first().format), receiving);
}

// The selected "ab" gives way to the chip and " y", and the c that was left joins the new text as
// " yc". The caret ends at 3: one position for the chip and two for " y". The plain text "ignored"
// would appear in the result if the segments were not preferred.
TEST_F(ClipboardFixture, PasteReplacesSelectionAndSkipsUnknownKindsInOneUndoStep)
{
    source.loadSegments({text("abc")}, source.currentStyle());
    select(source, 0, 2);
    setClipboard(
        R"([{"kind":"token","value":"Date"},{"kind":"image","value":"x"},{"kind":"text","value":" y"}])",
        QStringLiteral("ignored"));
    source.paste();
    EXPECT_EQ(source.segments(), (TokenSegmentList{token("Date"), text(" yc")}));
    EXPECT_EQ(source.textCursor().position(), 3);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), source.segments());
    // A single undo must bring back the replaced selection along with removing both inserted
    // segments.
    source.undo();
    EXPECT_EQ(source.segments(), TokenSegmentList{text("abc")});
}

TEST_F(ClipboardFixture, UndecodableSegmentsFallBackToPlainTextWithVisibleSpaces)
{
    setClipboard(R"([{"kind":"token"}])", QStringLiteral("x y"));
    source.paste();
    EXPECT_EQ(source.segments(), TokenSegmentList{text("x y")});
    // The document holds an object replacement character where the space is, while segments()
    // still gives an ordinary space. Code that reads the raw text must not take each such
    // character for a chip.
    EXPECT_EQ(source.document()->toRawText(),
              QStringLiteral("x") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("y"));
    source.undo();
    EXPECT_TRUE(source.segments().isEmpty());
}

TEST_F(ClipboardFixture, CutRemovesChipReportsAndLeavesItsJson)
{
    source.loadSegments({text("a"), token("Vendor")}, source.currentStyle());
    select(source, 1, 2);
    QTest::keyClick(&source, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(source.segments(), TokenSegmentList{text("a")});
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), TokenSegmentList{text("a")});
    // The removed chip can still be pasted: the clipboard holds it as a token and not as its name
    // in text.
    EXPECT_EQ(decodeClipboardSegments(clipboard()->data(segmentsMimeType())),
              TokenSegmentList{token("Vendor")});
}

TEST_F(ClipboardFixture, RefusesDropsThatCarryUrls)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/receipt.pdf"))});
    // The data also carries text, which the second half shows is accepted on its own, so it is the
    // URLs that cause the refusal.
    files.setText(QStringLiteral("/tmp/receipt.pdf"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    QMimeData plain;
    plain.setText(QStringLiteral("text"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source.viewport(), &textEnter);
    EXPECT_TRUE(textEnter.isAccepted());
}

TEST_F(ClipboardFixture, DroppedSegmentsBecomeChips)
{
    source.loadSegments({text("ab")}, source.currentStyle());
    QMimeData data;
    data.setData(segmentsMimeType(), R"([{"kind":"token","value":"Date"}])");
    data.setText(QStringLiteral("[Date]"));
    // A point 40 pixels to the right of the caret, meant to lie beyond the short text so that the
    // drop lands at its end.
    const QPoint end = source.cursorRect(source.textCursor()).center() + QPoint(40, 0);
    // The events are sent in the order a real drag delivers them: enter, move, drop. sendEvent()
    // returns only after the event is handled, so the mime data can live on the stack.
    QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source.viewport(), &move);
    QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source.viewport(), &drop);
    EXPECT_EQ(source.segments(), (TokenSegmentList{text("ab"), token("Date")}));
}

// The field holds one line: whichever way text comes in, each of its line breaks becomes one space,
// the owner is told no line break, and one undo takes the whole insertion back.
TEST_F(ClipboardFixture, LineBreaksThatComeInBecomeSpaces)
{
    struct Break
    {
        const char *name;
        QString characters;
    };
    // CR LF is listed apart from CR and LF because its two characters together must give one
    // space, not two.
    const QList<Break> breaks = {
        {"CR LF", QStringLiteral("\r\n")},
        {"CR", QStringLiteral("\r")},
        {"LF", QStringLiteral("\n")},
        {"line separator", QString(QChar(QChar::LineSeparator))},
        {"paragraph separator", QString(QChar(QChar::ParagraphSeparator))},
    };
    // Returns nothing because ASSERT_TRUE needs a void function. A failure there leaves only this
    // lambda, and the test goes on to its own checks.
    const auto drop = [this](QMimeData &data) {
        const QPoint end = source.cursorRect(source.textCursor()).center() + QPoint(40, 0);
        QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source.viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source.viewport(), &move);
        QDropEvent dropped(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source.viewport(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };
    struct Way
    {
        const char *name;
        std::function<void(const QString &)> bringIn;
    };
    // Each entry brings the same string in by another route. The parameter `text` hides the helper
    // of that name inside these lambdas, which is why the segment is built with
    // TokenSegment::text().
    const QList<Way> ways = {
        {"pasted as text",
         [&](const QString &text) {
             auto *data = new QMimeData;
             data->setText(text);
             QGuiApplication::clipboard()->setMimeData(data);
             source.paste();
         }},
        {"dropped as text",
         [&](const QString &text) {
             QMimeData data;
             data.setText(text);
             drop(data);
         }},
        {"pasted as segments",
         [&](const QString &text) {
             setClipboard(*encodeClipboardSegments({TokenSegment::text(text)}), QStringLiteral("ignored"));
             source.paste();
         }},
        {"dropped as segments",
         [&](const QString &text) {
             QMimeData data;
             data.setData(segmentsMimeType(), *encodeClipboardSegments({TokenSegment::text(text)}));
             drop(data);
         }},
    };
    for (const Way &way : ways) {
        for (const Break &lineBreak : breaks) {
            SCOPED_TRACE(std::string(way.name) + ", " + lineBreak.name);
            source.loadSegments({token("Date")}, source.currentStyle());
            // The caret goes behind the chip, so that what comes in is added after it.
            select(source, 1, 1);
            // Leaves only what this insertion reports to be checked below.
            reports.clear();
            // A break in the middle and one at the end: with CR LF, "a\r\nb\r\n" becomes "a b ",
            // so the trailing break is kept as a space too.
            way.bringIn(QStringLiteral("a") + lineBreak.characters + QStringLiteral("b") +
                        lineBreak.characters);
            const TokenSegmentList oneLine = {token("Date"), text("a b ")};
            EXPECT_EQ(source.segments(), oneLine);
            // Qt's document can break a line in two ways, by a new block or by a line separator
            // inside a block, so both are checked.
            EXPECT_EQ(source.document()->blockCount(), 1);
            EXPECT_FALSE(source.document()->toRawText().contains(QChar(QChar::LineSeparator)));
            ASSERT_FALSE(reports.isEmpty());
            // Every report is looked at, not just the last, so a break that is told to the owner
            // first and replaced afterwards also fails.
            for (const TokenSegmentList &report : std::as_const(reports))
                EXPECT_FALSE(describeSegments(report).contains(QLatin1Char('\n')))
                    << describeSegments(report).toStdString();
            EXPECT_EQ(reports.last(), oneLine);
            // One position for the chip and four for "a b ".
            EXPECT_EQ(source.textCursor().position(), 5) << "the caret after what came in";
            source.undo();
            EXPECT_EQ(source.segments(), TokenSegmentList{token("Date")});
        }
    }

    // Rich text brings its breaks as paragraphs and as line breaks of its own.
    for (const QString &html : {QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("a<br>b")}) {
        SCOPED_TRACE(html.toStdString());
        source.loadSegments({}, source.currentStyle());
        auto *data = new QMimeData;
        // Only HTML is set, so no plain text form can stand in for it. Both inputs have a break
        // between a and b alone, so the result has no trailing space.
        data->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(data);
        source.paste();
        EXPECT_EQ(source.segments(), TokenSegmentList{text("a b")});
        EXPECT_EQ(source.document()->blockCount(), 1);
    }
}

} // namespace
