#include "Extraction/DocumentReading.h"

#include "Extraction/PDFTextExtractor.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Light PNG compression: a quarter of the encoding time of the default for a file about 12 % larger,
// which the loopback request to the model does not notice.
constexpr int modelPagePNGQuality = 80;

// Opened without blocking (a named pipe would otherwise wait for a writer forever) and checked to
// be a regular file before any parser sees the path.
std::optional<DocumentReadResult> refuseUnreadableFile(const QString &filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return DocumentReadResult::failed(DocumentReadFailure::cannotOpen, errno);
    }
    struct stat info = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        return DocumentReadResult::failed(DocumentReadFailure::notRegularFile);
    }
    return std::nullopt;
}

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

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", modelPagePNGQuality)) {
        return {};
    }
    return png;
}

} // namespace

QString documentReadFailureMessage(DocumentReadFailure failure, int systemError)
{
    switch (failure) {
    case DocumentReadFailure::cannotOpen:
        return systemError > 0
                   ? QStringLiteral("This document could not be opened: %1.")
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
    case DocumentReadFailure::tookTooLong:
        return QStringLiteral("This document took too long to read.");
    case DocumentReadFailure::needsTooMuchMemory:
        return QStringLiteral("This document needs too much memory to read.");
    case DocumentReadFailure::couldNotBeRead:
        return QStringLiteral("This document could not be read.");
    case DocumentReadFailure::canceled:
        return QStringLiteral("Canceled");
    }
    return QStringLiteral("This document could not be read.");
}

InProcessDocumentReader::InProcessDocumentReader(std::shared_ptr<const TextRecognizer> recognizer,
                                                 bool useOptionsRecognition)
    : m_recognizer(std::move(recognizer))
    , m_useOptionsRecognition(useOptionsRecognition)
{}

DocumentReadResult InProcessDocumentReader::read(const QString &filePath, const DocumentReadOptions &options,
                                                 const std::atomic_bool *) const
{
    if (auto refused = refuseUnreadableFile(filePath)) {
        return *refused;
    }
    std::shared_ptr<const TextRecognizer> recognizer = m_recognizer;
    if (m_useOptionsRecognition) {
        recognizer = std::make_shared<TesseractTextRecognizer>(options.recognition);
    }
    DocumentReading reading;
    const auto recognize = [&](const PageImage &page) {
        if (!recognizer) {
            return;
        }
        QElapsedTimer timer;
        timer.start();
        reading.observations = recognizer->recognize(page);
        reading.recognitionMilliseconds = timer.nsecsElapsed() / 1e6;
    };

    if (QFileInfo(filePath).suffix().toLower() == QLatin1String("pdf")) {
        QPdfDocument document;
        const QPdfDocument::Error error = document.load(filePath);
        if (error != QPdfDocument::Error::None) {
            return DocumentReadResult::failed(pdfLoadFailure(error));
        }
        if (document.pageCount() <= 0) {
            return DocumentReadResult::failed(DocumentReadFailure::notPDF);
        }
        reading.textLayer = PDFTextExtractor{}.extractText(document);
        // One rendering serves recognition and the model.
        if (std::optional<QImage> page = VisionVendorExtractor::renderFirstPDFPage(document)) {
            if (options.modelPage) {
                reading.modelPagePNG = pngOf(*page);
            }
            recognize(PageImage{std::move(*page), 1});
        }
        return DocumentReadResult::success(std::move(reading));
    }

    std::optional<PageImage> image = VisionVendorExtractor::decodeImage(filePath);
    if (!image) {
        return DocumentReadResult::failed(DocumentReadFailure::undecodableImage);
    }
    recognize(*image);
    return DocumentReadResult::success(std::move(reading));
}
