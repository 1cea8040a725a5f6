#pragma once

#include "Common/RegularFileRead.h"

#include <QHashFunctions>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The fields extracted from one file. Absent and empty optional texts are different values.
struct RenameFields
{
    // Normally "yyyy-MM-dd"; nothing checks it.
    std::optional<QString> date;
    // Always present; may be empty.
    QString merchant;
    std::optional<QString> currency;
    // Normalised: decimal digits, optionally "." and one or two decimals (see normalizedAmount).
    std::optional<QString> amount;
    std::optional<QString> vatPercent;
    std::optional<QString> vatAmount;
    // Custom field id to value; a missing key means no value.
    QMap<QUuid, QString> customValues;

    bool operator==(const RenameFields &) const = default;
};

// The result of one extraction. The store uses only fields and confidence and composes names itself.
struct RenameSuggestion
{
    QString baseName;
    RenameFields fields;
    double confidence = 0;
};

// Addresses one editable field of an item. year and month are the first and second pieces of the
// date split at "-".
class RenameFieldKey
{
public:
    enum class Kind { merchant, date, year, month, currency, amount, vatPercent, vatAmount, custom };

    // The merchant key; containers and variants need a default.
    RenameFieldKey() = default;

    static RenameFieldKey merchant() { return RenameFieldKey(Kind::merchant); }
    static RenameFieldKey date() { return RenameFieldKey(Kind::date); }
    static RenameFieldKey year() { return RenameFieldKey(Kind::year); }
    static RenameFieldKey month() { return RenameFieldKey(Kind::month); }
    static RenameFieldKey currency() { return RenameFieldKey(Kind::currency); }
    static RenameFieldKey amount() { return RenameFieldKey(Kind::amount); }
    static RenameFieldKey vatPercent() { return RenameFieldKey(Kind::vatPercent); }
    static RenameFieldKey vatAmount() { return RenameFieldKey(Kind::vatAmount); }
    static RenameFieldKey custom(const QUuid &customFieldID)
    {
        return RenameFieldKey(Kind::custom, customFieldID);
    }

    Kind kind() const { return m_kind; }
    // The custom field's id for Kind::custom; a null UUID for every other kind.
    QUuid customFieldID() const { return m_customFieldID; }

    bool operator==(const RenameFieldKey &) const = default;
    // Declaration order, custom keys by id; for ordered containers.
    bool operator<(const RenameFieldKey &other) const
    {
        return m_kind != other.m_kind ? m_kind < other.m_kind : m_customFieldID < other.m_customFieldID;
    }

private:
    explicit RenameFieldKey(Kind kind, const QUuid &customFieldID = {})
        : m_kind(kind)
        , m_customFieldID(customFieldID)
    {}

    Kind m_kind = Kind::merchant;
    QUuid m_customFieldID;
};

inline size_t qHash(const RenameFieldKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(key.kind()), key.customFieldID());
}

// The outcome of sending negative filename feedback with an optional PDF upload.
struct FeedbackSubmissionResult
{
    // True only when the upload succeeded and returned an object key.
    bool didUploadPDF = false;
    // The upload failure's description; absent when no upload was asked for or it succeeded.
    std::optional<QString> uploadError;

    bool operator==(const FeedbackSubmissionResult &) const = default;
};

// One listed file. Paths are absolute local file paths (the "URLs" of the records).
struct PDFRenameItem
{
    enum class FileKind { pdf, image };
    enum class FilenameFeedback { none, good, bad };

    class ProcessingState
    {
    public:
        enum class Kind { queued, processing, ready, renamed, failed };

        static ProcessingState queued() { return ProcessingState(Kind::queued); }
        static ProcessingState processing() { return ProcessingState(Kind::processing); }
        static ProcessingState ready() { return ProcessingState(Kind::ready); }
        static ProcessingState renamed() { return ProcessingState(Kind::renamed); }
        static ProcessingState failed(const QString &message)
        {
            return ProcessingState(Kind::failed, message);
        }
        // The failure of a file that kept changing while it was read, which says nothing against
        // its bytes: a rename command reads it again instead, as it does a file that changed since
        // it was read.
        static ProcessingState failedWhileChanging(const QString &message)
        {
            ProcessingState state(Kind::failed, message);
            state.m_readsAgainAtRename = true;
            return state;
        }

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        // The message of a failed state; empty for every other state.
        QString failureMessage() const { return m_message; }
        bool readsAgainAtRename() const { return m_readsAgainAtRename; }
        // "queued", "processing", "ready", "renamed" or "failed".
        QString name() const;

        bool operator==(const ProcessingState &) const = default;

    private:
        explicit ProcessingState(Kind kind, const QString &message = {})
            : m_kind(kind)
            , m_message(message)
        {}

        Kind m_kind;
        QString m_message;
        bool m_readsAgainAtRename = false;
    };

    // The file kind of a path by its name alone (the file need not exist): a lower-cased extension
    // "pdf" is a PDF; otherwise an image when the MIME type for the extension is or inherits an
    // "image/" type, except drawings (SVG). Anything else is not accepted; an image format the
    // reader does not decode is accepted and fails as not supported.
    static std::optional<FileKind> fileKindForPath(const QString &path);
    // Whether the name is a drawing's (SVG, compressed or not), by its extension alone.
    static bool isDrawingPath(const QString &path);

    // A new list entry for an accepted file: a fresh id, both paths equal, both base names the file
    // name without its last extension, state queued, confidence 0, no rating.
    static PDFRenameItem makeNew(const QString &path, FileKind kind);

    QUuid id;
    QString originalURL;
    QString originalName;
    FileKind fileKind = FileKind::pdf;
    QString fileURL;
    QString suggestedBaseName;
    QString editableBaseName;
    std::optional<RenameFields> extractedFields;
    // The fields the user edited (an edit of the year or month counts as one of the date; see
    // editedFieldKey). They are the user's: every later extraction of this item fills only the
    // other fields.
    QSet<RenameFieldKey> userEditedFields;
    ProcessingState state = ProcessingState::queued();
    // The file the fields were read from (see RenameSuggestionResult::readFile); set by every run
    // that gives a suggestion, and moved on to the state a rename's own move of another name of the
    // same file gave it (DocumentRenamer::OwnChange). A rename goes ahead only while fileURL still
    // holds the bytes that were read; a file whose bytes changed since, or that was replaced by
    // another, is read again instead.
    std::optional<RegularFileRead::Fingerprint> readFile;
    double confidence = 0;
    FilenameFeedback filenameFeedback = FilenameFeedback::none;

    // The extension a rename keeps: that of fileURL, else that of originalURL.
    QString fileExtension() const;

    // The full new file name a rename would use; absent while the item has no extracted fields.
    std::optional<QString> proposedFilename() const;

    bool operator==(const PDFRenameItem &) const = default;
};

// "pdf" / "image", as the analytics events name the kinds.
QString rawValue(PDFRenameItem::FileKind kind);
// "none" / "good" / "bad".
QString rawValue(PDFRenameItem::FilenameFeedback feedback);
