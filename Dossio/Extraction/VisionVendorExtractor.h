#pragma once

#include "Extraction/TextRecognizer.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QImageReader;

// Text recognition of the first page of a PDF or of an image, and the best vendor line among the
// recognised lines. Holds only its (stateless) recogniser; safe to use from several threads.
class VisionVendorExtractor final
{
public:
    struct VendorCandidate
    {
        QString text;
        double score = 0;

        bool operator==(const VendorCandidate &) const = default;
    };

    // Tesseract with its measured settings.
    VisionVendorExtractor();
    explicit VisionVendorExtractor(std::shared_ptr<const TextRecognizer> recognizer);

    // One recognition run on the first page: nothing when there is no page image or the recognition
    // fails. The full text and the vendor line can both be read from the same result.
    std::optional<QList<TextObservation>> recognizeFirstPage(const QString &filePath) const;

    // The recognised text of the first page, or "" on any failure.
    QString recognizedText(const QString &filePath) const;
    // The best vendor line of the first page, or nothing.
    std::optional<QString> extractVendor(const QString &filePath) const;

    // The line texts, untrimmed, joined with "\n".
    static QString recognizedText(const QList<TextObservation> &observations);
    // The text of the highest-scoring candidate; the first of equal scores wins.
    static std::optional<QString> extractVendor(const QList<TextObservation> &observations);
    static std::optional<VendorCandidate> vendorCandidate(const TextObservation &observation);
    static bool isPlausibleVendorLine(const QString &text);

    static std::optional<PageImage> pageImage(const QString &filePath);
    // The first PDF page at twice its size in points on opaque white, or nothing.
    static std::optional<QImage> renderFirstPDFPage(const QString &filePath);
    // Twice the page size in points as whole pixels (truncated); nothing when a side is not finite,
    // below one pixel, or the bitmap would exceed 256 MB.
    static std::optional<QSize> pagePixelSize(const QSizeF &points);
    // The EXIF orientation (1 to 8) of the reader's current image; 1 when it has none.
    static int imageOrientation(const QImageReader &reader);

    const std::shared_ptr<const TextRecognizer> &recognizer() const { return m_recognizer; }

private:
    std::shared_ptr<const TextRecognizer> m_recognizer;
};
