#pragma once

#include "Common/RegularFileRead.h"
#include "Extraction/DocumentPreview.h"
#include "Extraction/TesseractTextRecognizer.h"
#include "Extraction/TextRecognizer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPdfDocument>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// What reading one document's bytes gives: the PDF text layer, the recognised lines of the first
// page and, when asked for, the first page as a PNG for a vision model (made from the same pixels
// the recogniser read) or the picture the window previews. Everything that parses the file happens
// in a reader; the heuristics, the model path and the window work on this value.
struct DocumentReading
{
    // The long side of a preview picture at most: enough for a pane fitted to the width and zoomed
    // in a few steps, a fraction of a photo's or a 600-dpi scan's full size.
    static constexpr int previewMaximumSide = 3200;

    // "" for images and for PDFs without text (see PDFTextExtractor::extractText).
    QString textLayer;
    // Nothing when there was no page image or recognition failed.
    std::optional<QList<TextObservation>> observations;
    // Empty unless asked for: a PDF's first page as rendered or the image of an image file,
    // upright, on white where it is transparent, within the model's image box (see ChatCompletion.h).
    QByteArray modelPagePNG;
    // Only for a preview (see PreviewAnswer): what the file is by its content,
    std::optional<PreviewKind> previewKind;
    // the picture of an image (its first image, upright) or of a PDF page, at most
    // previewMaximumSide pixels on its long side; Format_RGB888, or Format_ARGB32_Premultiplied
    // when it has transparency;
    QImage previewImage;
    // and the size of each page of a PDF's layout, in points (see PDFPreviewReading).
    QList<QSizeF> pageSizes;
    // Time spent in text recognition, for the measuring tools.
    double recognitionMilliseconds = 0;
    // The file whose fields were read: its state, from the descriptor the bytes came through, and
    // the digest of those bytes. What a rename compares the file with before giving it a name made
    // from this reading. Nothing for a preview, and when no file was read.
    std::optional<RegularFileRead::Fingerprint> readFile;
};

// Why a document could not be read at all. The first group is decided by the reader from the file
// itself; the second by whoever runs the reader out of process.
enum class DocumentReadFailure {
    cannotOpen,
    notRegularFile,
    notPDF,
    passwordProtected,
    unsupportedEncryption,
    undecodableImage,
    // A drawing format (SVG), refused unread: it is no scan, and its reader follows links to other
    // files.
    drawing,
    unsupportedImageFormat,
    // Cut off, or broken: also once it holds still after it changed while it was read.
    damaged,
    // A phase of its reading ran out of its budget (its opening too: a valid PDF can be too large
    // to open in time, and a broken one may never be opened), or the whole reading ran out of time.
    tookTooLong,
    needsTooMuchMemory,
    couldNotBeRead,
    canceled,
    // A file of no bytes at all.
    empty,
    // Text markup that is no drawing (a web page, other XML), whatever its name says.
    notImage,
    // A PDF of more pages than any receipt or invoice has (see PDFPageCount), refused unopened.
    tooManyPages,
    // Images refused before decoding, their structure beyond what any real image has and asking
    // for minutes of decoding (see ImageFileFormat's limits): a JPEG of more scans than an
    // encoder writes,
    tooManyJpegScans,
    // a HEIC grid of more tiles than the largest image decoded needs, one of more items,
    tooManyHeifTiles,
    tooManyHeifItems,
    // a TIFF whose first directory names more strips or tiles than any image has rows.
    tooManyTiffStrips,
    // It changed while it was read and did not hold still long enough to be read again (see
    // RegularFileRead::Settling): nothing is wrong with its bytes as far as anyone knows, so it is
    // worth reading again later.
    keptChanging,
};

struct DocumentReadResult
{
    std::optional<DocumentReading> reading;
    DocumentReadFailure failure = DocumentReadFailure::couldNotBeRead;
    // errno of a failed open (cannotOpen), else 0.
    int systemError = 0;

    static DocumentReadResult success(DocumentReading reading)
    {
        DocumentReadResult result;
        result.reading = std::move(reading);
        return result;
    }
    static DocumentReadResult failed(DocumentReadFailure failure, int systemError = 0)
    {
        DocumentReadResult result;
        result.failure = failure;
        result.systemError = systemError;
        return result;
    }
    bool ok() const { return reading.has_value(); }
};

// The message an item shows for a failure ("This document took too long to read." ...).
QString documentReadFailureMessage(DocumentReadFailure failure, int systemError = 0);
// Why QPdfDocument could not open a PDF: a password, an encryption it cannot undo, or not a PDF.
DocumentReadFailure pdfLoadFailure(QPdfDocument::Error error);

struct DocumentReadOptions
{
    // Give the model's page image as well (see DocumentReading::modelPagePNG).
    bool modelPage = false;
    // Only what the window's previews ask of the file: no text layer, no recognition.
    std::optional<PreviewRequest> preview;
    TesseractTextRecognizer::Settings recognition;
    // How long a file that changed while its fields were read must hold still before it is read
    // again, and how long that is waited for.
    RegularFileRead::Settling settling;

    bool operator==(const DocumentReadOptions &) const = default;
};

// Reads one document. Implementations are called from several threads at once and keep nothing of
// a document after its call. `cancelled` (may be null) is polled by readers that can stop early.
class DocumentReader
{
public:
    virtual ~DocumentReader() = default;
    virtual DocumentReadResult read(const QString &filePath, const DocumentReadOptions &options,
                                    const std::atomic_bool *cancelled) const = 0;
};

// The stages of reading a document whose cost the file decides: parsing a PDF's structure, its
// text layer, drawing its first page, decoding an image, recognising the page.
enum class DocumentReadPhase { opening, textLayer, rendering, decoding, recognition };

// CPU time each phase may take (zero: no bound of its own).
struct DocumentPhaseBudgets
{
    std::chrono::milliseconds opening{0};
    std::chrono::milliseconds textLayer{0};
    std::chrono::milliseconds rendering{0};
    std::chrono::milliseconds decoding{0};
    std::chrono::milliseconds recognition{0};

    std::chrono::milliseconds of(DocumentReadPhase phase) const;
    bool operator==(const DocumentPhaseBudgets &) const = default;
};

// Told on the reading thread when the reader begins and ends each phase (phases never nest), so
// that a reader process can bound each with a budget of its own, and a measuring tool time them.
class DocumentPhaseWatch
{
public:
    virtual ~DocumentPhaseWatch() = default;
    virtual void phaseStarted(DocumentReadPhase phase) const = 0;
    virtual void phaseEnded(DocumentReadPhase phase) const = 0;
};

// Reads in the calling process with the given recogniser (the worker process uses it with
// Tesseract; tests with fakes). Only regular files are opened: a reading goes through the descriptor
// that was checked. What a file is (a PDF or an image) is told by its content, whatever its name; a
// file that is no readable PDF or image fails instead of giving empty text. A preview is answered
// after that decision, as what the file turned out to be.
//
// The fields come from one state of the file, whose digest they carry: a file whose state moved
// while its fields were read (written to, also with its times put back, given another mode,
// renamed or linked) is read again, opened anew, once it holds still (options.settling), from the
// bytes it holds then. One that does not hold still in time fails as keptChanging; one that no
// longer opens as the PDF it was is damaged. The wait blocks the calling thread, which is never
// the window's.
class InProcessDocumentReader final : public DocumentReader
{
public:
    // recognizer: null reads the text layer only. The recogniser's own settings are used, unless
    // useOptionsRecognition, when a Tesseract recogniser is built from the options' settings.
    // phaseWatch (may be null, else outlives the reader) is told around each phase.
    explicit InProcessDocumentReader(std::shared_ptr<const TextRecognizer> recognizer,
                                     bool useOptionsRecognition = false,
                                     const DocumentPhaseWatch *phaseWatch = nullptr);

    DocumentReadResult read(const QString &filePath, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override;

private:
    // Everything after the file was opened and checked; nothing when the file's state moved from
    // the one it was opened in before the reading of its fields ended.
    std::optional<DocumentReadResult> readOpened(const RegularFileRead::CheckedFile &file,
                                                 const QString &filePath,
                                                 const DocumentReadOptions &options) const;
    // A PDF's fields, with the state and the digest of the bytes they were read from; nothing as
    // readOpened.
    std::optional<DocumentReadResult> readPDF(const RegularFileRead::CheckedFile &file,
                                              const DocumentReadOptions &options,
                                              const TextRecognizer *recognizer) const;
    // One reading of a PDF's fields, without checking the file.
    DocumentReadResult readPDFOnce(const RegularFileRead::CheckedFile &file,
                                   const DocumentReadOptions &options,
                                   const TextRecognizer *recognizer) const;
    // Recognises the page into `reading` (nothing without a recogniser).
    void recognize(const TextRecognizer *recognizer, const PageImage &page, DocumentReading &reading) const;

    std::shared_ptr<const TextRecognizer> m_recognizer;
    bool m_useOptionsRecognition = false;
    const DocumentPhaseWatch *m_phaseWatch = nullptr;
};
