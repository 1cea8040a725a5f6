#include "Extraction/DocumentReading.h"

#include "Common/ImageFileFormat.h"
#include "Common/RegularFileRead.h"
#include "Extraction/DocumentImageRenderer.h"
#include "Extraction/ImageDecoder.h"
#include "Extraction/PDFPageCount.h"
#include "Extraction/PDFPreviewReading.h"
#include "Extraction/PDFTextExtractor.h"
#include "Extraction/VisionVendorExtractor.h"
#include "Models/ChatCompletion.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>

#include <cstring>

namespace {

// Light PNG compression: a quarter of the encoding time of the default for a file about 12 % larger,
// which the loopback request to the model does not notice.
constexpr int modelPagePNGQuality = 80;

bool isDrawingName(const QString &filePath)
{
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    return suffix == QLatin1String("svg") || suffix == QLatin1String("svgz");
}

bool isPDFName(const QString &filePath)
{
    return QFileInfo(filePath).suffix().toLower() == QLatin1String("pdf");
}

// Tells the watch (if any) that a phase runs for the lifetime of the object.
class PhaseScope final
{
public:
    PhaseScope(const DocumentPhaseWatch *watch, DocumentReadPhase phase)
        : m_watch(watch)
        , m_phase(phase)
    {
        if (m_watch)
            m_watch->phaseStarted(m_phase);
    }
    ~PhaseScope()
    {
        if (m_watch)
            m_watch->phaseEnded(m_phase);
    }
    PhaseScope(const PhaseScope &) = delete;
    PhaseScope &operator=(const PhaseScope &) = delete;

private:
    const DocumentPhaseWatch *m_watch;
    DocumentReadPhase m_phase;
};

DocumentReadFailure fileFailure(RegularFileRead::Status status)
{
    switch (status) {
    case RegularFileRead::Status::notRegularFile:
        return DocumentReadFailure::notRegularFile;
    case RegularFileRead::Status::tooLarge:
        return DocumentReadFailure::needsTooMuchMemory;
    case RegularFileRead::Status::changedWhileRead:
        return DocumentReadFailure::damaged;
    default:
        return DocumentReadFailure::cannotOpen;
    }
}

DocumentReadFailure structureFailure(ImageFileFormat::StructureLimit limit)
{
    using Limit = ImageFileFormat::StructureLimit;
    switch (limit) {
    case Limit::jpegScans:
        return DocumentReadFailure::tooManyJpegScans;
    case Limit::heifTiles:
        return DocumentReadFailure::tooManyHeifTiles;
    case Limit::heifItems:
        return DocumentReadFailure::tooManyHeifItems;
    case Limit::tiffStrips:
        return DocumentReadFailure::tooManyTiffStrips;
    }
    return DocumentReadFailure::undecodableImage;
}

DocumentReadFailure imageFailure(const ImageDecoder::Result &decoded)
{
    using Outcome = ImageDecoder::Result::Outcome;
    switch (decoded.outcome) {
    case Outcome::drawing:
        return DocumentReadFailure::drawing;
    case Outcome::unsupported:
        return DocumentReadFailure::unsupportedImageFormat;
    case Outcome::damaged:
        return DocumentReadFailure::damaged;
    case Outcome::tooLarge:
        return DocumentReadFailure::needsTooMuchMemory;
    case Outcome::excessive:
        if (decoded.exceededLimit)
            return structureFailure(*decoded.exceededLimit);
        return DocumentReadFailure::undecodableImage;
    case Outcome::notImage:
        return DocumentReadFailure::notImage;
    default:
        return DocumentReadFailure::undecodableImage;
    }
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", modelPagePNGQuality))
        return {};
    return png;
}

// A page as a vision model gets it: within the model's image box, upright, and opaque (the model
// would read transparent pixels as black). Scaled before it is turned, which costs less; the box
// turns with it.
QByteArray modelPagePNG(const QImage &page, int orientation)
{
    const bool turned = orientation >= 5 && orientation <= 8;
    const QSize box = turned ? chatCompletionImageBox.transposed() : chatCompletionImageBox;
    QImage image = page.width() > box.width() || page.height() > box.height()
                       ? page.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : page;
    image = TesseractTextRecognizer::uprightImage(image, orientation);
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(QPoint(0, 0), image);
        painter.end();
        image = opaque;
    }
    return pngOf(image);
}

// Why a file that is no PDF could not be decoded as an image: one named as a PDF that is neither
// is, for its owner, a broken PDF.
DocumentReadFailure notDecodedFailure(const QString &filePath, const ImageDecoder::Result &decoded)
{
    return isPDFName(filePath) ? DocumentReadFailure::notPDF : imageFailure(decoded);
}

// The window's picture of an image file: decoded no larger than a preview needs (JPEG straight to
// the smaller size), upright, in one of the two formats the protocol carries.
DocumentReadResult readPreviewImage(const QString &filePath, const RegularFileRead::CheckedFile &file,
                                    const DocumentPhaseWatch *phaseWatch)
{
    const RegularFileRead::Snapshot bytes = file.readWhole(VisionVendorExtractor::maximumImageFileBytes);
    if (!bytes.ok())
        return DocumentReadResult::failed(fileFailure(bytes.status), bytes.systemError);
    ImageDecoder::Result decoded;
    {
        const PhaseScope phase(phaseWatch, DocumentReadPhase::decoding);
        decoded = ImageDecoder::decodeFirstImage(bytes.bytes, DocumentReading::previewMaximumSide,
                                                 VisionVendorExtractor::imageAllocationLimitMegabytes);
    }
    if (!decoded.page)
        return DocumentReadResult::failed(notDecodedFailure(filePath, decoded));
    QImage upright = TesseractTextRecognizer::uprightImage(decoded.page->image, decoded.page->orientation);
    DocumentReading reading;
    reading.previewKind = PreviewKind::image;
    reading.previewImage = upright.convertToFormat(
        upright.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB888);
    if (reading.previewImage.isNull())
        return DocumentReadResult::failed(DocumentReadFailure::needsTooMuchMemory);
    return DocumentReadResult::success(std::move(reading));
}

// What the window's previews ask, once the file's content has told what it is.
DocumentReadResult readPreview(const QString &filePath, const RegularFileRead::CheckedFile &file, bool pdf,
                               const PreviewRequest &request, const DocumentPhaseWatch *phaseWatch)
{
    if (!pdf) {
        // An image has no pages; its picture is its layout.
        return request.kind == PreviewRequest::Kind::page
                   ? DocumentReadResult::failed(DocumentReadFailure::notPDF)
                   : readPreviewImage(filePath, file, phaseWatch);
    }
    if (request.kind == PreviewRequest::Kind::picture) {
        // Told as a PDF, unopened.
        DocumentReading reading;
        reading.previewKind = PreviewKind::pdf;
        return DocumentReadResult::success(std::move(reading));
    }
    return PDFPreviewReading::read(file, request, phaseWatch);
}

} // namespace

DocumentReadFailure pdfLoadFailure(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
        return DocumentReadFailure::passwordProtected;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return DocumentReadFailure::unsupportedEncryption;
    default:
        return DocumentReadFailure::notPDF;
    }
}

QString documentReadFailureMessage(DocumentReadFailure failure, int systemError)
{
    switch (failure) {
    case DocumentReadFailure::cannotOpen:
        return systemError > 0 ? QStringLiteral("This document could not be opened: %1.")
                                     .arg(QString::fromLocal8Bit(std::strerror(systemError)))
                               : QStringLiteral("This document could not be opened.");
    case DocumentReadFailure::notRegularFile:
        return QStringLiteral("This document is not a regular file.");
    case DocumentReadFailure::notPDF:
        return QStringLiteral("This document is damaged or not a PDF.");
    case DocumentReadFailure::passwordProtected:
        return QStringLiteral("This PDF is protected by a password.");
    case DocumentReadFailure::unsupportedEncryption:
        return QStringLiteral("This PDF is encrypted in a way that cannot be read.");
    case DocumentReadFailure::undecodableImage:
        return QStringLiteral("This image could not be decoded.");
    case DocumentReadFailure::drawing:
        return QStringLiteral("This is a drawing (SVG), not a scan or photo; drawings are not read.");
    case DocumentReadFailure::unsupportedImageFormat:
        return QStringLiteral("This image format is not supported.");
    case DocumentReadFailure::damaged:
        return QStringLiteral("This document is damaged or incomplete.");
    case DocumentReadFailure::tookTooLong:
        return QStringLiteral("This document took too long to read.");
    case DocumentReadFailure::needsTooMuchMemory:
        return QStringLiteral("This document needs too much memory to read.");
    case DocumentReadFailure::couldNotBeRead:
        return QStringLiteral("This document could not be read.");
    case DocumentReadFailure::canceled:
        return QStringLiteral("Canceled");
    case DocumentReadFailure::empty:
        return QStringLiteral("This file is empty.");
    case DocumentReadFailure::notImage:
        return QStringLiteral("This is a web page or other text, not a scan or photo.");
    case DocumentReadFailure::tooManyPages:
        return QStringLiteral("This PDF has too many pages to read.");
    case DocumentReadFailure::tooManyJpegScans:
        return QStringLiteral("This JPEG image has too many scans to read.");
    case DocumentReadFailure::tooManyHeifTiles:
        return QStringLiteral("This HEIC image has too many tiles to read.");
    case DocumentReadFailure::tooManyHeifItems:
        return QStringLiteral("This HEIC image has too many parts to read.");
    case DocumentReadFailure::tooManyTiffStrips:
        return QStringLiteral("This TIFF image has too many strips or tiles to read.");
    case DocumentReadFailure::keptChanging:
        return QStringLiteral("This document kept changing while it was read.");
    }
    return QStringLiteral("This document could not be read.");
}

std::chrono::milliseconds DocumentPhaseBudgets::of(DocumentReadPhase phase) const
{
    switch (phase) {
    case DocumentReadPhase::opening:
        return opening;
    case DocumentReadPhase::textLayer:
        return textLayer;
    case DocumentReadPhase::rendering:
        return rendering;
    case DocumentReadPhase::decoding:
        return decoding;
    case DocumentReadPhase::recognition:
        return recognition;
    }
    return std::chrono::milliseconds(0);
}

InProcessDocumentReader::InProcessDocumentReader(std::shared_ptr<const TextRecognizer> recognizer,
                                                 bool useOptionsRecognition,
                                                 const DocumentPhaseWatch *phaseWatch)
    : m_recognizer(std::move(recognizer))
    , m_useOptionsRecognition(useOptionsRecognition)
    , m_phaseWatch(phaseWatch)
{}

DocumentReadResult InProcessDocumentReader::read(const QString &filePath, const DocumentReadOptions &options,
                                                 const std::atomic_bool *cancelled) const
{
    // Refused by its name before anything is opened; one that hides behind another name is
    // refused by its content below.
    if (isDrawingName(filePath))
        return DocumentReadResult::failed(DocumentReadFailure::drawing);
    // From the first change seen, how long the file may take to hold still.
    std::optional<QDeadlineTimer> settlingEnds;
    for (;;) {
        // Opened anew for each reading: the PDF reader and the image decoders read through this
        // descriptor, and what the path holds once it is still may be another file.
        const RegularFileRead::CheckedFile file = RegularFileRead::CheckedFile::open(filePath);
        if (!file.ok())
            return DocumentReadResult::failed(fileFailure(file.status()), file.systemError());
        if (file.identity().size == 0)
            return DocumentReadResult::failed(DocumentReadFailure::empty);
        if (std::optional<DocumentReadResult> result = readOpened(file, filePath, options)) {
            // It was a PDF when the first reading began and changed meanwhile: still one by its
            // header, it no longer opens, which is what a file cut off or still being written
            // leaves.
            if (settlingEnds && !result->ok() && result->failure == DocumentReadFailure::notPDF)
                return DocumentReadResult::failed(DocumentReadFailure::damaged);
            return *std::move(result);
        }
        if (!settlingEnds)
            settlingEnds = QDeadlineTimer(options.settling.atMost);
        switch (
            RegularFileRead::waitUntilStill(filePath, options.settling.stillFor, *settlingEnds, cancelled)) {
        case RegularFileRead::Stillness::still:
            break;
        case RegularFileRead::Stillness::keptChanging:
            return DocumentReadResult::failed(DocumentReadFailure::keptChanging);
        case RegularFileRead::Stillness::canceled:
            return DocumentReadResult::failed(DocumentReadFailure::canceled);
        }
    }
}

std::optional<DocumentReadResult>
InProcessDocumentReader::readOpened(const RegularFileRead::CheckedFile &file, const QString &filePath,
                                    const DocumentReadOptions &options) const
{
    // A PDF is told by its content, whatever its name; anything else is read as an image.
    const bool pdf =
        ImageFileFormat::sniff(file.readAt(0, ImageFileFormat::sniffBytes)) == ImageFileFormat::Kind::pdf;
    // Counted before the engine opens it, for the preview and the fields alike.
    if (pdf && PDFPageCount::declared(file).value_or(0) > PDFPageCount::maximumPageCount)
        return DocumentReadResult::failed(DocumentReadFailure::tooManyPages);
    if (options.preview)
        return readPreview(filePath, file, pdf, *options.preview, m_phaseWatch);
    std::shared_ptr<const TextRecognizer> recognizer = m_recognizer;
    if (m_useOptionsRecognition)
        recognizer = std::make_shared<TesseractTextRecognizer>(options.recognition);
    if (pdf)
        return readPDF(file, options, recognizer.get());

    // Images are read whole first: the decoder then sees exactly the bytes whose completeness was
    // checked, however the file changes meanwhile.
    const RegularFileRead::Snapshot bytes = file.readWhole(VisionVendorExtractor::maximumImageFileBytes);
    // Its state, change time included, is the one it was opened in, so the digest is of one state's
    // bytes: a rewrite whose time was put back moves the change time alone.
    if (bytes.status == RegularFileRead::Status::changedWhileRead ||
        file.currentIdentity() != file.identity())
        return std::nullopt;
    if (!bytes.ok())
        return DocumentReadResult::failed(fileFailure(bytes.status), bytes.systemError);
    ImageDecoder::Result decoded;
    {
        const PhaseScope phase(m_phaseWatch, DocumentReadPhase::decoding);
        decoded = ImageDecoder::decodeFirstImage(bytes.bytes, VisionVendorExtractor::maximumImageSide,
                                                 VisionVendorExtractor::imageAllocationLimitMegabytes);
    }
    if (!decoded.page)
        return DocumentReadResult::failed(notDecodedFailure(filePath, decoded));
    DocumentReading reading;
    if (options.modelPage)
        reading.modelPagePNG = modelPagePNG(decoded.page->image, decoded.page->orientation);
    recognize(recognizer.get(), *decoded.page, reading);
    reading.readFile =
        RegularFileRead::Fingerprint{file.identity(), RegularFileRead::contentDigest(bytes.bytes)};
    return DocumentReadResult::success(std::move(reading));
}

void InProcessDocumentReader::recognize(const TextRecognizer *recognizer, const PageImage &page,
                                        DocumentReading &reading) const
{
    if (!recognizer)
        return;
    const PhaseScope phase(m_phaseWatch, DocumentReadPhase::recognition);
    QElapsedTimer timer;
    timer.start();
    reading.observations = recognizer->recognize(page);
    reading.recognitionMilliseconds = timer.nsecsElapsed() / 1e6;
}

std::optional<DocumentReadResult> InProcessDocumentReader::readPDF(const RegularFileRead::CheckedFile &file,
                                                                   const DocumentReadOptions &options,
                                                                   const TextRecognizer *recognizer) const
{
    // PDFium reads the file as it needs it, for as long as the reading lasts. The digest is taken
    // first, and the reading counts only when the file ends it in the state it was opened in, its
    // change time included: then no write came between, and the fields are of the bytes the digest
    // is of, however the modification time was set back.
    const RegularFileRead::Identity &opened = file.identity();
    // Empty when the file changed while it was hashed, or could not be read to its end.
    QByteArray digest = file.contentDigest();
    if (file.currentIdentity() != opened)
        return std::nullopt;
    if (digest.isEmpty())
        return DocumentReadResult::failed(DocumentReadFailure::damaged);
    DocumentReadResult result = readPDFOnce(file, options, recognizer);
    if (file.currentIdentity() != opened)
        return std::nullopt;
    if (result.ok())
        result.reading->readFile = RegularFileRead::Fingerprint{opened, std::move(digest)};
    return result;
}

DocumentReadResult InProcessDocumentReader::readPDFOnce(const RegularFileRead::CheckedFile &file,
                                                        const DocumentReadOptions &options,
                                                        const TextRecognizer *recognizer) const
{
    QFile device;
    if (!device.open(file.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return DocumentReadResult::failed(DocumentReadFailure::cannotOpen);
    QPdfDocument document;
    {
        const PhaseScope phase(m_phaseWatch, DocumentReadPhase::opening);
        document.load(&device);
    }
    const QPdfDocument::Error error = document.error();
    if (error != QPdfDocument::Error::None)
        return DocumentReadResult::failed(pdfLoadFailure(error));
    if (document.pageCount() <= 0)
        return DocumentReadResult::failed(DocumentReadFailure::notPDF);
    DocumentReading reading;
    {
        const PhaseScope phase(m_phaseWatch, DocumentReadPhase::textLayer);
        reading.textLayer = PDFTextExtractor{}.extractText(document);
    }
    std::optional<QImage> page;
    {
        const PhaseScope phase(m_phaseWatch, DocumentReadPhase::rendering);
        page = DocumentImageRenderer::renderFirstPDFPage(document);
    }
    // One rendering serves recognition and the model.
    if (page) {
        if (options.modelPage)
            reading.modelPagePNG = modelPagePNG(*page, 1);
        recognize(recognizer, PageImage{std::move(*page), 1}, reading);
    }
    return DocumentReadResult::success(std::move(reading));
}
