/*
 * Checks the value types behind a file that is to be renamed: the item itself, its processing
 * state, its extracted fields and the keys that address them. An item is made from a path and a
 * file kind, starts out queued, and can propose a filename once it has extracted fields. Much of
 * the rest fixes equality, where absent and empty values must stay distinct. Keys also have to
 * hash and sort consistently.
 */
#include "Documents/PDFRenameItem.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

using FileKind = PDFRenameItem::FileKind;
using State = PDFRenameItem::ProcessingState;

// An absent expected kind means that the path is neither a PDF nor an image.
struct FileKindCase
{
    const char *path;
    std::optional<FileKind> expected;
};

class FileKindTest : public ::testing::TestWithParam<FileKindCase>
{
};

// Only the last extension counts and its case does not: "Scan 0001.PDF" is a PDF, while
// "archive.pdf.zip" is judged as a zip and gets no kind.
TEST_P(FileKindTest, DecidesByLowerCasedExtensionOnly)
{
    const FileKindCase &c = GetParam();
    EXPECT_EQ(PDFRenameItem::fileKindForPath(QString::fromUtf8(c.path)), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileKindTest,
    ::testing::Values(
        FileKindCase{"/tmp/Scan 0001.PDF", FileKind::pdf}, FileKindCase{"/tmp/a.pdf", FileKind::pdf},
        FileKindCase{"/tmp/receipt.jpeg", FileKind::image}, FileKindCase{"/tmp/photo.HEIC", FileKind::image},
        FileKindCase{"/tmp/scan.PNG", FileKind::image}, FileKindCase{"/tmp/scan.tiff", FileKind::image},
        FileKindCase{"/tmp/photo.webp", FileKind::image},
        // Drawings, not scans.
        FileKindCase{"/tmp/logo.svg", std::nullopt}, FileKindCase{"/tmp/logo.SVGZ", std::nullopt},
        // Accepted, and then refused as not supported by the reader.
        FileKindCase{"/tmp/scan.jp2", FileKind::image}, FileKindCase{"/tmp/notes.txt", std::nullopt},
        FileKindCase{"/tmp/README", std::nullopt}, FileKindCase{"/tmp/archive.pdf.zip", std::nullopt},
        FileKindCase{"/tmp/unknown.qqqzz", std::nullopt}));

TEST(FileKindTest, DoesNotLookAtContent)
{
    // A path that does not exist is judged by its name just the same.
    EXPECT_EQ(PDFRenameItem::fileKindForPath(QStringLiteral("/no/such/folder/invoice.jpg")), FileKind::image);
}

// The fields are present but hold nothing, which is enough for proposedFilename() to give a name;
// the name itself comes from editableBaseName.
PDFRenameItem itemWithFields(const QString &path, const QString &editableBaseName)
{
    PDFRenameItem item = PDFRenameItem::makeNew(path, FileKind::pdf);
    item.editableBaseName = editableBaseName;
    item.extractedFields = RenameFields{};
    return item;
}

// Only the last extension is cut from the base name, so "report.final.pdf" gives "report.final".
// The current and the original path start out equal and may part later, as when a file is renamed.
TEST(PDFRenameItemTest, NewItemStartsQueuedWithNamesFromTheFile)
{
    const PDFRenameItem item =
        PDFRenameItem::makeNew(QStringLiteral("/docs/report.final.pdf"), FileKind::pdf);
    EXPECT_FALSE(item.id.isNull());
    EXPECT_EQ(item.originalURL, QStringLiteral("/docs/report.final.pdf"));
    EXPECT_EQ(item.fileURL, item.originalURL);
    EXPECT_EQ(item.originalName, QStringLiteral("report.final.pdf"));
    EXPECT_EQ(item.suggestedBaseName, QStringLiteral("report.final"));
    EXPECT_EQ(item.editableBaseName, QStringLiteral("report.final"));
    EXPECT_FALSE(item.extractedFields.has_value());
    EXPECT_EQ(item.state, State::queued());
    EXPECT_EQ(item.confidence, 0.0);
    EXPECT_EQ(item.filenameFeedback, PDFRenameItem::FilenameFeedback::none);
}

TEST(PDFRenameItemTest, NoProposedNameWithoutFields)
{
    PDFRenameItem item = PDFRenameItem::makeNew(QStringLiteral("/docs/scan.pdf"), FileKind::pdf);
    // With a usable name set, the missing fields are the only thing left that can hold back the
    // proposal.
    item.editableBaseName = QStringLiteral("Invoice");
    EXPECT_EQ(item.proposedFilename(), std::nullopt);
}

// The colon is dropped and the single space after it stays, so "Invoice: May" becomes "Invoice
// May" before ".pdf" is added.
TEST(PDFRenameItemTest, ProposedNameIsSanitisedWithTheCurrentExtension)
{
    const PDFRenameItem item =
        itemWithFields(QStringLiteral("/docs/scan.pdf"), QStringLiteral("Invoice: May"));
    EXPECT_EQ(item.proposedFilename(), QStringLiteral("Invoice May.pdf"));
}

TEST(PDFRenameItemTest, ProposedNameFallsBackToTheOriginalExtension)
{
    PDFRenameItem item = itemWithFields(QStringLiteral("/docs/scan.jpeg"), QStringLiteral("Receipt"));
    // The current path has no extension now, so ".jpeg" has to come from the original path, which
    // this assignment leaves unchanged.
    item.fileURL = QStringLiteral("/docs/Receipt");
    EXPECT_EQ(item.proposedFilename(), QStringLiteral("Receipt.jpeg"));
}

// The copy is reset before each further change, so every inequality rests on a single differing
// field.
TEST(PDFRenameItemTest, EqualityComparesEveryField)
{
    const PDFRenameItem item = itemWithFields(QStringLiteral("/docs/scan.pdf"), QStringLiteral("Invoice"));
    PDFRenameItem other = item;
    EXPECT_EQ(item, other);
    other.filenameFeedback = PDFRenameItem::FilenameFeedback::good;
    EXPECT_NE(item, other);
    other = item;
    other.confidence = 0.5;
    EXPECT_NE(item, other);
    other = item;
    other.state = State::ready();
    EXPECT_NE(item, other);
}

TEST(ProcessingStateTest, FailedStatesCompareTheirMessages)
{
    EXPECT_EQ(State::failed(QStringLiteral("Canceled")), State::failed(QStringLiteral("Canceled")));
    EXPECT_NE(State::failed(QStringLiteral("Canceled")), State::failed(QStringLiteral("Disk full")));
    // A failure with an empty message still differs from ready: the kind is compared too, not just
    // the text.
    EXPECT_NE(State::failed(QString()), State::ready());
    EXPECT_EQ(State::failed(QStringLiteral("Canceled")).failureMessage(), QStringLiteral("Canceled"));
    // A state that did not fail answers with an empty message, so callers may ask without checking
    // the kind first.
    EXPECT_EQ(State::renamed().failureMessage(), QString());
}

// The name of a failed state leaves out its message: failed("x") is still just "failed".
TEST(ProcessingStateTest, Names)
{
    EXPECT_EQ(State::queued().name(), QStringLiteral("queued"));
    EXPECT_EQ(State::processing().name(), QStringLiteral("processing"));
    EXPECT_EQ(State::ready().name(), QStringLiteral("ready"));
    EXPECT_EQ(State::renamed().name(), QStringLiteral("renamed"));
    EXPECT_EQ(State::failed(QStringLiteral("x")).name(), QStringLiteral("failed"));
}

// A null QString and "" compare equal in Qt, so the two present values match. What separates the
// first pair is whether the optional holds anything at all.
TEST(RenameFieldsTest, AbsentAndEmptyDiffer)
{
    RenameFields absent;
    RenameFields empty;
    empty.currency = QString();
    EXPECT_NE(absent, empty);
    RenameFields sameEmpty;
    sameEmpty.currency = QStringLiteral("");
    EXPECT_EQ(empty, sameEmpty);
}

TEST(RenameFieldsTest, CustomValuesTakePartInEquality)
{
    const QUuid field = QUuid::createUuid();
    RenameFields left;
    left.customValues.insert(field, QStringLiteral("A-17"));
    RenameFields right = left;
    EXPECT_EQ(left, right);
    // Inserting under a key that is already there replaces its value, so both sides hold one entry
    // with the same id and differ in the text alone.
    right.customValues.insert(field, QStringLiteral("A-18"));
    EXPECT_NE(left, right);
}

// Equal keys must have equal hashes, or a lookup in a QHash would miss an entry that is there.
// Built-in keys such as year answer with a null id.
TEST(RenameFieldKeyTest, CustomKeysCompareTheirIds)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(RenameFieldKey::merchant(), RenameFieldKey::merchant());
    EXPECT_NE(RenameFieldKey::merchant(), RenameFieldKey::date());
    EXPECT_EQ(RenameFieldKey::custom(a), RenameFieldKey::custom(a));
    EXPECT_NE(RenameFieldKey::custom(a), RenameFieldKey::custom(b));
    EXPECT_EQ(qHash(RenameFieldKey::custom(a)), qHash(RenameFieldKey::custom(a)));
    EXPECT_EQ(RenameFieldKey::custom(a).customFieldID(), a);
    EXPECT_TRUE(RenameFieldKey::year().customFieldID().isNull());
}

// The kind is compared first and the id only between custom keys, so even a custom key with a null
// id sorts after vatAmount. A default-constructed key is the merchant key.
TEST(RenameFieldKeyTest, OrdersByDeclarationThenId)
{
    EXPECT_EQ(RenameFieldKey(), RenameFieldKey::merchant());
    EXPECT_TRUE(RenameFieldKey::merchant() < RenameFieldKey::date());
    EXPECT_TRUE(RenameFieldKey::vatAmount() < RenameFieldKey::custom(QUuid()));
    // Fixed ids that differ in their last digit give a known order, which random ones would not.
    const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const QUuid high = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002"));
    EXPECT_TRUE(RenameFieldKey::custom(low) < RenameFieldKey::custom(high));
    EXPECT_FALSE(RenameFieldKey::custom(high) < RenameFieldKey::custom(low));
    // A key must not sort before itself; sorted containers and std::sort rely on that.
    EXPECT_FALSE(RenameFieldKey::custom(low) < RenameFieldKey::custom(low));
}

// The default result is false with no text. Present but empty text already makes a different
// result.
TEST(FeedbackSubmissionResultTest, ComparesBothFields)
{
    EXPECT_EQ((FeedbackSubmissionResult{false, std::nullopt}), FeedbackSubmissionResult{});
    EXPECT_NE((FeedbackSubmissionResult{true, std::nullopt}), FeedbackSubmissionResult{});
    EXPECT_NE((FeedbackSubmissionResult{false, QStringLiteral("")}), FeedbackSubmissionResult{});
}

TEST(RawValueTest, FileKindsAndRatings)
{
    EXPECT_EQ(rawValue(FileKind::pdf), QStringLiteral("pdf"));
    EXPECT_EQ(rawValue(FileKind::image), QStringLiteral("image"));
    EXPECT_EQ(rawValue(PDFRenameItem::FilenameFeedback::bad), QStringLiteral("bad"));
}

} // namespace
