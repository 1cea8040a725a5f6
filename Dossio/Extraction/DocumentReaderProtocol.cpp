/*
 * Packs a reading request or its result into the payload of one frame and unpacks it again,
 * refusing whatever does not fit. The payload carries no field names or tags, so each decoder must
 * read exactly the fields its encoder wrote, in the same order and widths. Encoders append through
 * a Writer and enforce no limits; the bounds are applied on decoding, through a Reader whose
 * failure sticks, so that several reads can share one later check. Preview pictures, page sizes
 * and preview kinds have paired write and read helpers, called at matching places in the two
 * halves. A decoder gives back a complete value or nothing.
 */
#include "Extraction/DocumentReaderProtocol.h"

#include "Extraction/PDFPreviewReading.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace DocumentReaderProtocol {
namespace {

// The first byte of every payload. No kind is 0, which is what Reader::u8 returns on failure, so
// an empty payload matches none of them.
enum class MessageKind : quint8 { request = 1, reading = 2, failure = 3 };

class Writer
{
public:
    void u8(quint8 value) { m_bytes.append(char(value)); }
    void u32(quint32 value)
    {
        // Fixing the byte order first lets the value's memory be appended as it lies, whatever the
        // order of the host.
        const quint32 le = qToLittleEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void u64(quint64 value)
    {
        const quint64 le = qToLittleEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void i32(qint32 value) { u32(quint32(value)); }
    void f64(double value)
    {
        // Copying the bits instead of converting the number brings back exactly the same double on
        // the other side.
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    void bytes(const QByteArray &value)
    {
        u32(quint32(value.size()));
        m_bytes.append(value);
    }
    void text(const QString &value) { bytes(value.toUtf8()); }
    const QByteArray &result() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Every read checks the remaining length; after the first failure every later read fails too.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    {}

    bool ok() const { return m_ok; }
    // True only when nothing failed and no byte is left over, so a message with extra bytes at its
    // end is refused just like one cut short.
    bool atEnd() const { return m_ok && m_position == m_bytes.size(); }

    quint8 u8()
    {
        if (!take(1))
            return 0;
        // take() has already moved the position past the value, so the value lies just before it.
        // A failed read gives 0, which looks like a real 0: callers tell them apart with ok() or
        // atEnd().
        return quint8(m_bytes.at(m_position - 1));
    }
    quint32 u32()
    {
        if (!take(4))
            return 0;
        return qFromLittleEndian<quint32>(m_bytes.constData() + m_position - 4);
    }
    quint64 u64()
    {
        if (!take(8))
            return 0;
        return qFromLittleEndian<quint64>(m_bytes.constData() + m_position - 8);
    }
    qint32 i32() { return qint32(u32()); }
    double f64()
    {
        const quint64 bits = u64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QByteArray bytes(quint32 maximum)
    {
        const quint32 size = u32();
        // A count above the limit marks the reader as failed, which makes the take() below refuse
        // before anything is copied. A count of 0 is valid and gives an empty array with ok()
        // still true.
        if (size > maximum)
            m_ok = false;
        if (!take(size))
            return {};
        return m_bytes.mid(m_position - size, size);
    }
    std::optional<QString> text(quint32 maximum)
    {
        const QByteArray raw = bytes(maximum);
        // An empty array may be a valid empty text, so the state is checked here and not the
        // length.
        if (!m_ok)
            return std::nullopt;
        QString decoded = QString::fromUtf8(raw);
        // Invalid UTF-8 becomes U+FFFD on decoding; an honest reader never sends it.
        if (decoded.toUtf8() != raw) {
            // Encoding the decoded text again shows whether anything was replaced: a lone byte FF
            // decodes to U+FFFD, which encodes as the three bytes EF BF BD and no longer matches.
            // A U+FFFD that was properly sent matches and passes.
            m_ok = false;
            return std::nullopt;
        }
        return decoded;
    }
    void fail() { m_ok = false; }

private:
    bool take(qsizetype count)
    {
        // Comparing with what is left avoids adding an unchecked count to the position. With 10
        // bytes and the position at 8, a request for 4 finds 2 left and fails, and the position
        // stays where it was.
        if (!m_ok || count < 0 || m_bytes.size() - m_position < count) {
            m_ok = false;
            return false;
        }
        m_position += count;
        return true;
    }

    // A reference, not a copy: the payload must outlive the reader. Both decoders keep to this by
    // holding the reader as a local beside their parameter.
    const QByteArray &m_bytes;
    qsizetype m_position = 0;
    bool m_ok = true;
};

// The order in which encodeRequest sends the budgets. decodeRequest lists the budget fields by
// hand in this same order, so a new or moved phase must be changed in both places.
constexpr DocumentReadPhase allPhases[] = {DocumentReadPhase::opening, DocumentReadPhase::textLayer,
                                           DocumentReadPhase::rendering, DocumentReadPhase::decoding,
                                           DocumentReadPhase::recognition};

// Applied by decodeResult alone; encodeResult writes whatever failure it is given. Through the
// default case a newly added failure is refused until it is listed here.
bool isFileFailure(DocumentReadFailure failure)
{
    switch (failure) {
    case DocumentReadFailure::cannotOpen:
    case DocumentReadFailure::notRegularFile:
    case DocumentReadFailure::notPDF:
    case DocumentReadFailure::passwordProtected:
    case DocumentReadFailure::unsupportedEncryption:
    case DocumentReadFailure::undecodableImage:
    case DocumentReadFailure::drawing:
    case DocumentReadFailure::unsupportedImageFormat:
    case DocumentReadFailure::damaged:
    // An image file too large to be read at all.
    case DocumentReadFailure::needsTooMuchMemory:
    case DocumentReadFailure::empty:
    case DocumentReadFailure::notImage:
    case DocumentReadFailure::tooManyPages:
    case DocumentReadFailure::tooManyJpegScans:
    case DocumentReadFailure::tooManyHeifTiles:
    case DocumentReadFailure::tooManyHeifItems:
    case DocumentReadFailure::tooManyTiffStrips:
    case DocumentReadFailure::keptChanging:
        return true;
    default:
        return false;
    }
}

bool isUnitRange(double value)
{
    // Leaves room for rounding in sums such as x + width: 1.0000005 passes, 1.00001 does not.
    // Accepted values are kept as sent, not clamped, so they may lie outside 0 to 1 by this much.
    constexpr double slack = 1e-6;
    return std::isfinite(value) && value >= -slack && value <= 1 + slack;
}

// A preview picture travels as bare pixels (a format code, the size, the rows packed), so the
// application never runs an image decoder on what a reader sends.
enum class PixelFormat : quint8 { none = 0, rgb888 = 1, argb32Premultiplied = 2 };

int bytesPerPixel(PixelFormat format)
{
    // Everything but rgb888 counts as four bytes, none included, so callers must deal with none
    // before they ask.
    return format == PixelFormat::rgb888 ? 3 : 4;
}

// Pictures in other formats are not sent (the reader makes only these two).
PixelFormat pixelFormatOf(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB888:
        return PixelFormat::rgb888;
    case QImage::Format_ARGB32_Premultiplied:
        return PixelFormat::argb32Premultiplied;
    default:
        return PixelFormat::none;
    }
}

void writePreviewImage(Writer &writer, const QImage &image)
{
    const PixelFormat format = pixelFormatOf(image);
    writer.u8(quint8(format));
    // A null image has no sendable format either, so "no picture" is this single byte, without
    // size or pixels.
    if (format == PixelFormat::none)
        return;
    const qsizetype rowBytes = qsizetype(image.width()) * bytesPerPixel(format);
    QByteArray pixels(rowBytes * image.height(), Qt::Uninitialized);
    // Scan lines of a QImage may end in padding, so rows are copied one by one. An RGB888 row 5
    // pixels wide has 15 bytes of pixels but usually takes 16 in memory; only the 15 are sent.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
    writer.u32(quint32(image.width()));
    writer.u32(quint32(image.height()));
    writer.bytes(pixels);
}

// Null for none; nothing for a picture that is not exactly what its header declares.
std::optional<QImage> readPreviewImage(Reader &reader)
{
    const quint8 code = reader.u8();
    // A failed read also gives 0 and so ends here as a null image. The reader stays failed, and
    // readPageSizes, which decodeResult calls next, then refuses the message.
    if (code == quint8(PixelFormat::none))
        return QImage();
    if (code > quint8(PixelFormat::argb32Premultiplied))
        return std::nullopt;
    const auto format = PixelFormat(code);
    const quint32 width = reader.u32();
    const quint32 height = reader.u32();
    const quint32 side = DocumentReading::previewMaximumSide;
    // Limiting both sides before they are multiplied keeps the byte counts below small, and with
    // them the image that is allocated.
    if (!reader.ok() || width == 0 || height == 0 || width > side || height > side)
        return std::nullopt;
    const qsizetype rowBytes = qsizetype(width) * bytesPerPixel(format);
    const QByteArray pixels = reader.bytes(maximumPreviewBytes);
    // The pixels must fill the declared size exactly: an rgb888 picture of 2 by 3 needs 2 * 3 * 3
    // = 18 bytes, and neither 17 nor 19 will do.
    if (!reader.ok() || pixels.size() != rowBytes * qsizetype(height))
        return std::nullopt;
    QImage image(int(width), int(height),
                 format == PixelFormat::rgb888 ? QImage::Format_RGB888 : QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated, and there would be no rows to copy into.
    if (image.isNull())
        return std::nullopt;
    // The rows go into the image's own memory, since `pixels` ends with this function, and each is
    // placed at the start of its scan line whatever padding follows.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + rowBytes * y, size_t(rowBytes));
    return image;
}

void writePreviewRequest(Writer &writer, const std::optional<PreviewRequest> &request)
{
    writer.u8(request ? 1 : 0);
    if (!request)
        return;
    writer.u8(quint8(request->kind));
    writer.i32(request->page);
    writer.i32(request->pixelWidth);
}

// Nothing when it is malformed; an absent request is `std::optional(std::nullopt)`.
std::optional<std::optional<PreviewRequest>> readPreviewRequest(Reader &reader)
{
    const quint8 present = reader.u8();
    if (!reader.ok() || present > 1)
        return std::nullopt;
    // The typed empty optional becomes the inner value, meaning "no preview asked for". Returning
    // std::nullopt here would mean a malformed request instead.
    if (present == 0)
        return std::optional<PreviewRequest>();
    const quint8 kind = reader.u8();
    PreviewRequest request;
    request.page = reader.i32();
    request.pixelWidth = reader.i32();
    // Checked as a number before the cast, so that no unknown value becomes a Kind. This relies on
    // Kind::page being the highest one.
    if (!reader.ok() || kind > quint8(PreviewRequest::Kind::page))
        return std::nullopt;
    request.kind = PreviewRequest::Kind(kind);
    // Page and width mean something for Kind::page alone. For other kinds the sender must leave
    // both at 0, or the whole request is refused.
    if (request.kind != PreviewRequest::Kind::page) {
        if (request.page != 0 || request.pixelWidth != 0)
            return std::nullopt;
        return std::optional(request);
    }
    // Pages count from 0, so the last one accepted is maximumPageCount - 1, while a width may
    // equal previewMaximumSide.
    if (request.page < 0 || request.page >= PDFPreviewReading::maximumPageCount || request.pixelWidth < 1 ||
        request.pixelWidth > DocumentReading::previewMaximumSide)
        return std::nullopt;
    return std::optional(request);
}

// What a file turned out to be travels as 0 (no preview), 1 (a PDF) or 2 (an image).
void writePreviewKind(Writer &writer, const std::optional<PreviewKind> &kind)
{
    writer.u8(!kind ? 0 : *kind == PreviewKind::pdf ? 1 : 2);
}

std::optional<std::optional<PreviewKind>> readPreviewKind(Reader &reader)
{
    const quint8 code = reader.u8();
    // A failed read gives 0, the code for no preview, so ok() has to be asked before the code is
    // believed.
    if (!reader.ok() || code > 2)
        return std::nullopt;
    if (code == 0)
        return std::optional<PreviewKind>();
    return std::optional(code == 1 ? PreviewKind::pdf : PreviewKind::image);
}

// A preview's reading carries nothing of a document's fields; an image has a picture and no pages,
// a PDF a layout or a page's picture or (not opened) neither; without a preview there is neither.
bool isConsistentPreview(const DocumentReading &reading)
{
    const bool picture = !reading.previewImage.isNull();
    const bool pages = !reading.pageSizes.isEmpty();
    // For an ordinary document the check ends here: its text, observations and page image are not
    // looked at.
    if (!reading.previewKind)
        return !picture && !pages;
    if (!reading.textLayer.isEmpty() || reading.observations || !reading.modelPagePNG.isEmpty())
        return false;
    if (*reading.previewKind == PreviewKind::image)
        return picture && !pages;
    // For a PDF just the combination is wrong: page sizes alone, a picture alone or neither are
    // all accepted.
    return !(picture && pages);
}

void writePageSizes(Writer &writer, const QList<QSizeF> &sizes)
{
    writer.u32(quint32(sizes.size()));
    for (const QSizeF &size : sizes) {
        writer.f64(size.width());
        writer.f64(size.height());
    }
}

// Every size within what the preview lays out; nothing for anything else.
std::optional<QList<QSizeF>> readPageSizes(Reader &reader)
{
    const quint32 count = reader.u32();
    // The count is limited before reserve() below, so a few bytes that declare a huge list cannot
    // claim memory for it.
    if (!reader.ok() || count > quint32(PDFPreviewReading::maximumPageCount))
        return std::nullopt;
    QList<QSizeF> sizes;
    sizes.reserve(count);
    const auto inRange = [](double side) {
        return std::isfinite(side) && side >= PDFPreviewReading::minimumPagePoints &&
               side <= PDFPreviewReading::maximumPagePoints;
    };
    for (quint32 i = 0; i < count; ++i) {
        const double width = reader.f64();
        const double height = reader.f64();
        if (!reader.ok() || !inRange(width) || !inRange(height))
            return std::nullopt;
        sizes.append(QSizeF(width, height));
    }
    return sizes;
}

} // namespace

// The order of these writes is the format that decodeRequest expects. When the layout changes,
// both functions and `version` must change together, since the version is what lets a reader
// refuse a layout it does not know.
QByteArray encodeRequest(const Request &request)
{
    Writer writer;
    writer.u8(quint8(MessageKind::request));
    writer.u32(version);
    writer.text(request.filePath);
    writer.u8(request.options.modelPage ? 1 : 0);
    writePreviewRequest(writer, request.options.preview);
    const TesseractTextRecognizer::Settings &recognition = request.options.recognition;
    // Nothing is limited here, but decodeRequest refuses more than 16 languages, or a name of more
    // than 64 bytes in UTF-8.
    writer.u32(quint32(recognition.languages.size()));
    for (const QString &language : recognition.languages)
        writer.text(language);
    writer.u8(recognition.trimToContent ? 1 : 0);
    writer.i32(recognition.minimumShortSide);
    writer.i32(recognition.pageSegmentationMode);
    writer.i32(recognition.thresholdingMethod);
    writer.i32(recognition.fallbackResolution);
    writer.u32(quint32(request.options.settling.stillFor.count()));
    writer.u32(quint32(request.options.settling.atMost.count()));
    writer.u32(request.cpuSeconds);
    writer.u64(request.addressSpaceBytes);
    // Budgets travel as 32-bit counts of milliseconds, so the default of 5 seconds for the text
    // layer is sent as 5000.
    for (const DocumentReadPhase phase : allPhases)
        writer.u32(quint32(request.phaseBudgets.of(phase).count()));
    return writer.result();
}

std::optional<Request> decodeRequest(const QByteArray &payload)
{
    Reader reader(payload);
    // The kind is read first and the version only if it matches, as || goes from left to right;
    // nothing after them is interpreted unless both are right.
    if (reader.u8() != quint8(MessageKind::request) || reader.u32() != version)
        return std::nullopt;
    Request request;
    // A path that is too long or malformed becomes empty for now. The reader has failed by then,
    // so the request is still refused further on.
    request.filePath = reader.text(maximumPathBytes).value_or(QString());
    request.options.modelPage = reader.u8() != 0;
    const std::optional<std::optional<PreviewRequest>> preview = readPreviewRequest(reader);
    if (!preview)
        return std::nullopt;
    request.options.preview = *preview;
    TesseractTextRecognizer::Settings &recognition = request.options.recognition;
    // Languages are appended below, so any that the settings hold by default must go first or they
    // would be mixed with those that were sent.
    recognition.languages.clear();
    const quint32 languageCount = reader.u32();
    if (languageCount > 16)
        return std::nullopt;
    for (quint32 i = 0; i < languageCount && reader.ok(); ++i)
        recognition.languages.append(reader.text(64).value_or(QString()));
    recognition.trimToContent = reader.u8() != 0;
    recognition.minimumShortSide = reader.i32();
    recognition.pageSegmentationMode = reader.i32();
    recognition.thresholdingMethod = reader.i32();
    recognition.fallbackResolution = reader.i32();
    request.options.settling.stillFor = std::chrono::milliseconds(reader.u32());
    request.options.settling.atMost = std::chrono::milliseconds(reader.u32());
    request.cpuSeconds = reader.u32();
    request.addressSpaceBytes = reader.u64();
    DocumentPhaseBudgets &budgets = request.phaseBudgets;
    // Must follow the order of allPhases: every budget has the same width, so swapped ones would
    // decode without an error and land on the wrong phases.
    for (std::chrono::milliseconds *budget :
         {&budgets.opening, &budgets.textLayer, &budgets.rendering, &budgets.decoding, &budgets.recognition})
        *budget = std::chrono::milliseconds(reader.u32());
    // This one check covers all the unchecked reads above, because a failure anywhere keeps
    // atEnd() false. An empty path is refused even when the rest is well formed.
    if (!reader.atEnd() || request.filePath.isEmpty())
        return std::nullopt;
    return request;
}

QByteArray encodeResult(const DocumentReadResult &result)
{
    Writer writer;
    // A failure is a message of six bytes: the kind, the failure code and the four bytes of the
    // system error.
    if (!result.reading) {
        writer.u8(quint8(MessageKind::failure));
        writer.u8(quint8(result.failure));
        writer.i32(result.systemError);
        return writer.result();
    }
    const DocumentReading &reading = *result.reading;
    writer.u8(quint8(MessageKind::reading));
    writer.text(reading.textLayer);
    // The flag keeps two cases apart: 0 means there are no observations at all, while 1 followed
    // by a count of 0 is a list that is present but empty.
    writer.u8(reading.observations ? 1 : 0);
    if (reading.observations) {
        writer.u32(quint32(reading.observations->size()));
        for (const TextObservation &observation : *reading.observations) {
            writer.text(observation.text);
            writer.f64(observation.confidence);
            writer.f64(observation.boundingBox.x());
            writer.f64(observation.boundingBox.y());
            writer.f64(observation.boundingBox.width());
            writer.f64(observation.boundingBox.height());
        }
    }
    writer.bytes(reading.modelPagePNG);
    writePreviewImage(writer, reading.previewImage);
    writePageSizes(writer, reading.pageSizes);
    writePreviewKind(writer, reading.previewKind);
    writer.f64(reading.recognitionMilliseconds);
    writer.u8(reading.readFile ? 1 : 0);
    if (reading.readFile) {
        const RegularFileRead::Identity &identity = reading.readFile->identity;
        writer.u64(identity.device);
        writer.u64(identity.inode);
        // Size and times are signed; the casts keep their bits, and decodeResult casts them back
        // to the same values, negative times included.
        writer.u64(quint64(identity.size));
        writer.u64(quint64(identity.modifiedNanoseconds));
        writer.u64(quint64(identity.changedNanoseconds));
        writer.bytes(reading.readFile->digest);
    }
    return writer.result();
}

std::optional<DocumentReadResult> decodeResult(const QByteArray &payload)
{
    Reader reader(payload);
    const quint8 kind = reader.u8();
    if (kind == quint8(MessageKind::failure)) {
        const quint8 code = reader.u8();
        const qint32 systemError = reader.i32();
        // The code is compared before it is cast, which relies on keptChanging being the last
        // failure. isFileFailure then refuses those in between that a reader may not report.
        if (!reader.atEnd() || code > quint8(DocumentReadFailure::keptChanging))
            return std::nullopt;
        const auto failure = static_cast<DocumentReadFailure>(code);
        if (!isFileFailure(failure) || systemError < 0 || systemError > 4095)
            return std::nullopt;
        return DocumentReadResult::failed(failure, systemError);
    }
    if (kind != quint8(MessageKind::reading))
        return std::nullopt;
    DocumentReading reading;
    const std::optional<QString> textLayer = reader.text(maximumTextLayerBytes);
    if (!textLayer)
        return std::nullopt;
    reading.textLayer = *textLayer;
    const quint8 hasObservations = reader.u8();
    if (hasObservations > 1)
        return std::nullopt;
    if (hasObservations) {
        const quint32 count = reader.u32();
        // Checked before reserve(), so that the declared count alone cannot claim more memory than
        // maximumObservationCount entries need.
        if (count > maximumObservationCount)
            return std::nullopt;
        QList<TextObservation> observations;
        observations.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const std::optional<QString> text = reader.text(maximumObservationBytes);
            const double confidence = reader.f64();
            const double x = reader.f64();
            const double y = reader.f64();
            const double width = reader.f64();
            const double height = reader.f64();
            // The sums are checked as well as the parts: x = 0.8 and width = 0.5 are each in
            // range, but the box would end at 1.3, off the page.
            if (!text || !reader.ok() || !isUnitRange(confidence) || !isUnitRange(x) || !isUnitRange(y) ||
                !isUnitRange(width) || !isUnitRange(height) || !isUnitRange(x + width) ||
                !isUnitRange(y + height))
                return std::nullopt;
            observations.append(TextObservation{*text, confidence, QRectF(x, y, width, height)});
        }
        reading.observations = std::move(observations);
    }
    reading.modelPagePNG = reader.bytes(maximumPNGBytes);
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // An empty array means that there is no page image. For any other, just the first eight bytes
    // are compared; the image itself is not decoded here.
    if (!reading.modelPagePNG.isEmpty() && !reading.modelPagePNG.startsWith(pngSignature))
        return std::nullopt;
    std::optional<QImage> previewImage = readPreviewImage(reader);
    if (!previewImage)
        return std::nullopt;
    reading.previewImage = std::move(*previewImage);
    std::optional<QList<QSizeF>> pageSizes = readPageSizes(reader);
    if (!pageSizes)
        return std::nullopt;
    reading.pageSizes = std::move(*pageSizes);
    const std::optional<std::optional<PreviewKind>> previewKind = readPreviewKind(reader);
    if (!previewKind)
        return std::nullopt;
    reading.previewKind = *previewKind;
    reading.recognitionMilliseconds = reader.f64();
    const quint8 hasReadFile = reader.u8();
    if (hasReadFile > 1)
        return std::nullopt;
    if (hasReadFile) {
        RegularFileRead::Fingerprint readFile;
        RegularFileRead::Identity &identity = readFile.identity;
        identity.device = reader.u64();
        identity.inode = reader.u64();
        identity.size = qint64(reader.u64());
        identity.modifiedNanoseconds = qint64(reader.u64());
        identity.changedNanoseconds = qint64(reader.u64());
        readFile.digest = reader.bytes(maximumDigestBytes);
        // Asking ok() here keeps a fingerprint that was cut short, its missing numbers read as 0,
        // out of the reading. The size is checked after the cast, which turns large unsigned
        // values negative.
        if (identity.size < 0 || !reader.ok())
            return std::nullopt;
        reading.readFile = std::move(readFile);
    }
    // isfinite() is needed beside the comparison, since NaN < 0 is false and would pass. The
    // preview check comes last because it compares fields from all over the message, which must
    // have been read by then.
    if (!reader.atEnd() || !std::isfinite(reading.recognitionMilliseconds) ||
        reading.recognitionMilliseconds < 0 || !isConsistentPreview(reading))
        return std::nullopt;
    return DocumentReadResult::success(std::move(reading));
}

} // namespace DocumentReaderProtocol
