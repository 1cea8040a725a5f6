#include "Extraction/TesseractTextRecognizer.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTransform>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Debian's Tesseract is built with OpenMP, whose parallel regions start a team of threads inside
// every engine; on a loaded machine its spinning teams make a page take a minute instead of a
// second, and two engines at once would oversubscribe the cores anyway. Parallel regions are made
// inactive (max active levels 0) on the calling thread, where this setting lives, before each run.
// The symbol comes with Tesseract's own libgomp, when there is one.
void keepEngineOnThisThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto set =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set)
        set(0);
}

// One engine per thread, loaded on the thread's first page and kept for its later ones: loading the
// language data takes a few hundred milliseconds and, run on two threads at once, is slower than on
// one, which would undo reading two pages at the same time. Nothing of a page outlives its run.
tesseract::TessBaseAPI *engineForThisThread(const QByteArray &languages)
{
    struct ThreadEngine
    {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        QByteArray languages;
    };
    thread_local ThreadEngine engine;
    if (engine.api && engine.languages == languages)
        return engine.api.get();
    engine.api.reset();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries off: the recogniser reports what it sees, as with language correction off.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"0", "0"};
    if (api->Init(nullptr, languages.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                  false) != 0)
        return nullptr;
    engine.api = std::move(api);
    engine.languages = languages;
    return engine.api.get();
}

QImage::Format recognitionFormat(const QImage &image)
{
    return image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
}

struct TextDeleter
{
    void operator()(char *text) const { delete[] text; }
};

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer()
    : TesseractTextRecognizer(Settings{})
{}

TesseractTextRecognizer::TesseractTextRecognizer(Settings settings)
    : m_settings(std::move(settings))
{}

QImage TesseractTextRecognizer::uprightImage(const QImage &image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

QRect TesseractTextRecognizer::contentRect(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    if (width <= 0 || height <= 0)
        return grey.rect();
    std::vector<int> rowInk(size_t(height), 0);
    std::vector<int> columnInk(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (line[x] < 128) {
                ++rowInk[size_t(y)];
                ++columnInk[size_t(x)];
            }
        }
    }
    // A row or column of text holds far more ink than half a percent of the page; specks do not.
    const auto inkedRange = [](const std::vector<int> &ink,
                               int threshold) -> std::optional<std::pair<int, int>> {
        int first = -1;
        int last = -1;
        for (size_t i = 0; i < ink.size(); ++i) {
            if (ink[i] >= threshold) {
                if (first < 0)
                    first = int(i);
                last = int(i);
            }
        }
        if (first < 0)
            return std::nullopt;
        return std::make_pair(first, last);
    };
    const auto rows = inkedRange(rowInk, std::max(3, width / 200));
    const auto columns = inkedRange(columnInk, std::max(3, height / 200));
    if (!rows || !columns)
        return grey.rect();
    const int border = std::max(8, std::min(width, height) / 50);
    return QRect(QPoint(columns->first, rows->first), QPoint(columns->second, rows->second))
               .adjusted(-border, -border, border, border) &
           grey.rect();
}

QString TesseractTextRecognizer::joinedSplitDecimals(QString line)
{
    static const QRegularExpression splitDecimals(QStringLiteral("(?<=[0-9][.,]) (?=[0-9]{2}(?![0-9.,]))"));
    return line.replace(splitDecimals, QString());
}

QByteArray TesseractTextRecognizer::engineLanguages() const
{
    return m_settings.languages.join(u'+').toUtf8();
}

bool TesseractTextRecognizer::prepareEngine() const
{
    keepEngineOnThisThread();
    return engineForThisThread(engineLanguages()) != nullptr;
}

std::optional<QList<TextObservation>> TesseractTextRecognizer::recognize(const PageImage &page) const
{
    if (page.image.isNull())
        return std::nullopt;
    keepEngineOnThisThread();

    QImage image = uprightImage(page.image, page.orientation);
    // Composite onto white first: transparent pixels would otherwise read as black.
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        opaque.setDotsPerMeterX(image.dotsPerMeterX());
        opaque.setDotsPerMeterY(image.dotsPerMeterY());
        {
            QPainter painter(&opaque);
            painter.drawImage(QPoint(0, 0), image);
        }
        image = opaque;
    }
    image = image.convertToFormat(recognitionFormat(image));
    if (m_settings.trimToContent)
        image = image.copy(contentRect(image));

    int resolution = qRound(image.dotsPerMeterX() * 0.0254);
    if (resolution < 70 || resolution > 2400)
        resolution = m_settings.fallbackResolution;
    const int shortSide = std::min(image.width(), image.height());
    if (m_settings.minimumShortSide > 0 && shortSide > 0 && shortSide < m_settings.minimumShortSide) {
        const int factor = (m_settings.minimumShortSide + shortSide - 1) / shortSide;
        image = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        resolution *= factor;
    }
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0)
        return std::nullopt;

    tesseract::TessBaseAPI *engine = engineForThisThread(engineLanguages());
    if (!engine)
        return std::nullopt;
    // The page and its results go when the run ends; only the loaded engine stays with the thread.
    const auto clear = qScopeGuard([engine] { engine->Clear(); });
    int pageSegmentation = m_settings.pageSegmentationMode;
    if (pageSegmentation == automaticPageSegmentation)
        pageSegmentation = width * 4 < height * 3 ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO;
    engine->SetPageSegMode(static_cast<tesseract::PageSegMode>(pageSegmentation));
    engine->SetVariable("thresholding_method", std::to_string(m_settings.thresholdingMethod).c_str());
    engine->SetVariable("debug_file", "/dev/null");
    const int bytesPerPixel = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
    engine->SetImage(image.constBits(), width, height, bytesPerPixel, static_cast<int>(image.bytesPerLine()));
    engine->SetSourceResolution(resolution);
    if (engine->Recognize(nullptr) != 0)
        return std::nullopt;

    QList<TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    if (!iterator)
        return observations;
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
        if (iterator->Empty(level))
            continue;
        const std::unique_ptr<char, TextDeleter> raw(iterator->GetUTF8Text(level));
        if (!raw)
            continue;
        QString text = QString::fromUtf8(raw.get());
        while (text.endsWith(u'\n'))
            text.chop(1);
        text = joinedSplitDecimals(text);
        if (text.trimmed().isEmpty())
            continue;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        if (!iterator->BoundingBox(level, &left, &top, &right, &bottom))
            continue;
        const double boxHeight = double(bottom - top) / height;
        if (boxHeight < minimumTextHeight)
            continue;
        const QRectF box(double(left) / width, 1.0 - double(bottom) / height, double(right - left) / width,
                         boxHeight);
        const double confidence = std::clamp(double(iterator->Confidence(level)) / 100.0, 0.0, 1.0);
        observations.append({text, confidence, box});
    } while (iterator->Next(level));
    return observations;
}
