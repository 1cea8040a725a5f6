#pragma once

#include "Extraction/TextRecognizer.h"

#include <QRect>
#include <QStringList>

// Tesseract 5 (LSTM engine, dictionaries off) as the text recogniser. Each thread has an engine of
// its own, so two pages can be read at the same time; each engine runs on its thread only.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    struct Settings
    {
        // Tesseract language data, joined with "+" for the engine.
        QStringList languages{QStringLiteral("eng")};
        // Recognise only the part of the page that holds ink (plus a small border), so that a small
        // receipt on a large scan keeps lines tall enough for the minimum text height.
        bool trimToContent = true;
        // Images whose shorter side is below this are scaled up (whole factors) before recognition.
        int minimumShortSide = 0;
        // Tesseract page segmentation mode (3 = automatic, 4 = one column, 6 = one uniform block,
        // 11 = sparse text), or automaticPageSegmentation: a narrow page (a receipt, inked part
        // less than 3/4 as wide as high) is read as one block, which keeps each label and its
        // amount on one line; a wider page, with columns, is segmented automatically.
        int pageSegmentationMode = automaticPageSegmentation;
        // Tesseract's binarisation: 0 Otsu, 1 LeptonicaOtsu, 2 Sauvola.
        int thresholdingMethod = 0;
        // Resolution reported to the engine for images that carry none.
        int fallbackResolution = 300;

        bool operator==(const Settings &) const = default;
    };

    static constexpr int automaticPageSegmentation = -1;

    // Lines lower than this share of the image height are dropped.
    static constexpr double minimumTextHeight = 0.012;

    // The measured defaults of Settings.
    TesseractTextRecognizer();
    explicit TesseractTextRecognizer(Settings settings);

    std::optional<QList<TextObservation>> recognize(const PageImage &page) const override;

    // Loads this thread's engine for the settings' languages now rather than on the first page;
    // false when it cannot be loaded.
    bool prepareEngine() const;

    const Settings &settings() const { return m_settings; }

    // The rectangle of the image that holds its ink, with a small border; the whole image when it
    // has none. Scattered scanner specks do not count as ink.
    static QRect contentRect(const QImage &image);

    // A line's text with amounts the engine split after their decimal point ("65. 20") joined
    // again ("65.20"): on receipt scans a faint or wide decimal point often ends a word.
    static QString joinedSplitDecimals(QString line);

    // The orientation applied to the bitmap, so that it stands upright.
    static QImage uprightImage(const QImage &image, int orientation);

private:
    QByteArray engineLanguages() const;

    Settings m_settings;
};
