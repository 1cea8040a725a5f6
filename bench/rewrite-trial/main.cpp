// dossio-rewrite-trial [COUNT]: PDFs that change while they are read. COUNT (8) one-page PDFs of
// about 26 MB, each drawing a 5000 x 5000 picture (reading one takes a second or more), are added to
// a document store that reads them with the real reader processes, each as soon as a reader is free;
// each is then rewritten in place, 0.1 to 1.3 s after it was added, with a PDF of the same size and
// other text, and its modification time is put back 0.4 s after the write (as `cp -p` or a sync tool
// sets it once it has written). Two more files: one rewritten at another size 0.3 s after it was
// added, one given another mode every 0.2 s for 3 s (its bytes unchanged). Once every file is read,
// "Rename All" runs at most twice. Prints, for each file, what it was doing when it changed, how
// often a rename held it back, and whose text its name was made of; exits 1 when any file got a name
// from bytes it no longer held, or is not renamed after the second "Rename All". Private home,
// settings and temporary folders, as in the tests; $DOSSIO_DOCUMENT_READER names another reader to
// try.

#include "HandWrittenPdf.h"
#include "TestEnvironment.h"

#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/RenameSuggestionService.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file says before and after its rewrite: lines of the same lengths, so that both PDFs have
// the same size.
struct Texts
{
    QByteArray vendor;
    QByteArray date;
    QByteArray amount;
};
const Texts before{"Bergblick Druckerei", "12.03.2025", "12.50"};
const Texts after{"Nordhang Kaffee AG ", "07.11.2024", "98.40"};
// Another length: the file is rewritten at another size.
const Texts longer{"Nordhang Kaffee AG, Kornmarkt 7", "07.11.2024", "98.40"};

// A 5000 x 5000 JPEG of noise, about 26 MB: what takes the reader seconds to decode and draw.
QByteArray pictureJPEG()
{
    QImage picture(5000, 5000, QImage::Format_RGB32);
    QRandomGenerator random(5000);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = 0xFF000000u | random.generate();
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 92);
    return jpeg;
}

QByteArray pdfOf(const Texts &texts, const QByteArray &jpeg)
{
    const QByteArray content = "q 595 0 0 595 0 0 cm /Im1 Do Q\nBT /F1 16 Tf 40 780 Td (" + texts.vendor +
                               ") Tj 0 -24 Td (Datum: " + texts.date + ") Tj 0 -24 Td (Total CHF " +
                               texts.amount + ") Tj ET";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> "
        "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 5000 /Height 5000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    return HandWrittenPdf::ofObjects(objects);
}

// The other bytes written over the file's own (and the file cut to their size); nothing when that
// failed, else the modification time it had, which the writer puts back later.
std::optional<timespec> rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status = {};
    const bool done = ::fstat(descriptor, &status) == 0 &&
                      ::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), 0) == bytes.size() &&
                      ::ftruncate(descriptor, bytes.size()) == 0;
    ::close(descriptor);
    return done ? std::optional(status.st_mtim) : std::nullopt;
}

bool setModificationTime(const QString &path, const timespec &time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QString stateName(const PDFRenameItem::ProcessingState &state)
{
    using Kind = PDFRenameItem::ProcessingState::Kind;
    if (state.is(Kind::queued))
        return QStringLiteral("queued");
    if (state.is(Kind::processing))
        return QStringLiteral("being read");
    if (state.is(Kind::ready))
        return QStringLiteral("read");
    if (state.is(Kind::renamed))
        return QStringLiteral("renamed");
    return QStringLiteral("failed (") + state.failureMessage() + u')';
}

// Spins the event loop until the condition holds or `milliseconds` pass.
bool waitFor(const std::function<bool()> &condition, qint64 milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

enum class Change { sameSize, otherSize, modeLoop };

struct Trial
{
    QString path;
    Change change = Change::sameSize;
    qint64 changeDelay = 0;
    QString whenChanged;
    int heldBack = 0;
};

} // namespace

int main(int argc, char **argv)
{
    DossioTest::prepareProcessEnvironment();
    if (qEnvironmentVariableIsEmpty("DOSSIO_DOCUMENT_READER"))
        qputenv("DOSSIO_DOCUMENT_READER", DOSSIO_DOCUMENT_READER_PATH);
    QGuiApplication application(argc, argv);
    DossioTest::prepareApplication();
    const int count = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 8;

    const QByteArray jpeg = pictureJPEG();
    const QByteArray oldBytes = pdfOf(before, jpeg);
    const QByteArray newBytes = pdfOf(after, jpeg);
    const QByteArray longerBytes = pdfOf(longer, jpeg);
    if (oldBytes.size() != newBytes.size() || oldBytes.size() == longerBytes.size())
        return 2;
    std::printf("%d PDFs of %.1f MB rewritten at the same size, one at another, one given modes; reader %s\n",
                count, double(oldBytes.size()) / 1e6, qgetenv("DOSSIO_DOCUMENT_READER").constData());

    auto readers = std::make_shared<DocumentReaderPool>();
    auto service = std::make_shared<const RenameSuggestionService>(
        readers, [](const QString &, const QString &, const QList<CustomFilenameTemplateToken> &,
                    const FieldPromptOverrides &, const ModelChoice &,
                    const QByteArray &) { return std::optional<RenameSuggestion>(); });
    Settings settings;
    DocumentStore store(settings, service);

    QList<Trial> trials;
    for (int i = 0; i < count + 2; ++i) {
        Trial trial;
        trial.path = DossioTest::testFile(QStringLiteral("Scan %1.pdf").arg(i + 1));
        QFile file(trial.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(oldBytes) != oldBytes.size())
            return 2;
        if (i < count) {
            trial.changeDelay = 100 + 1200 * i / (count - 1);
        } else if (i == count) {
            trial.change = Change::otherSize;
            trial.changeDelay = 300;
        } else {
            trial.change = Change::modeLoop;
            trial.changeDelay = 200;
        }
        trials.append(trial);
    }
    const auto itemOf = [&](const Trial &trial) -> const PDFRenameItem * {
        for (const PDFRenameItem &item : store.items())
            if (item.originalURL == trial.path)
                return &item;
        return nullptr;
    };

    using Kind = PDFRenameItem::ProcessingState::Kind;
    int added = 0;
    int changesUnderWay = 0;
    // The next file once fewer than two are being read, so that each is read as soon as it is added.
    QTimer adding;
    QObject::connect(&adding, &QTimer::timeout, &store, [&] {
        const auto waiting =
            std::count_if(store.items().cbegin(), store.items().cend(), [](const PDFRenameItem &item) {
                return item.state.is(Kind::queued) || item.state.is(Kind::processing);
            });
        if (added == trials.size() || waiting >= 2)
            return;
        const int i = added++;
        ++changesUnderWay;
        store.addFiles({trials[i].path});
        QTimer::singleShot(trials[i].changeDelay, &store, [&, i] {
            Trial &trial = trials[i];
            const PDFRenameItem *item = itemOf(trial);
            trial.whenChanged = item ? stateName(item->state) : QStringLiteral("not listed");
            if (trial.change == Change::modeLoop) {
                auto *loop = new QTimer(&store);
                QElapsedTimer elapsed;
                elapsed.start();
                QObject::connect(loop, &QTimer::timeout, &store, [&, loop, elapsed, mode = 0640]() mutable {
                    mode = mode == 0640 ? 0600 : 0640;
                    if (::chmod(QFile::encodeName(trial.path).constData(), mode_t(mode)) != 0)
                        trial.whenChanged += QStringLiteral(", CHMOD FAILED");
                    if (elapsed.elapsed() >= 3000) {
                        loop->stop();
                        loop->deleteLater();
                        --changesUnderWay;
                    }
                });
                loop->start(200);
                return;
            }
            const std::optional<timespec> time =
                rewriteInPlace(trial.path, trial.change == Change::sameSize ? newBytes : longerBytes);
            if (!time) {
                trial.whenChanged += QStringLiteral(", REWRITE FAILED");
                --changesUnderWay;
                return;
            }
            QTimer::singleShot(400, &store, [&, time = *time] {
                if (!setModificationTime(trial.path, time))
                    trial.whenChanged += QStringLiteral(", TIME NOT PUT BACK");
                --changesUnderWay;
            });
        });
    });
    adding.start(20);
    if (!waitFor([&] { return added == trials.size() && changesUnderWay == 0 && !store.isProcessing(); },
                 600'000)) {
        std::fprintf(stderr, "the files were not read within 10 minutes\n");
        return 2;
    }

    adding.stop();
    for (int round = 1; round <= 2; ++round) {
        if (!store.canRenameAll())
            break;
        store.renameAll();
        // Renamed, or held back and queued to be read again, once the comparison of bytes is done.
        waitFor([&] { return !store.isRenaming(); }, 60'000);
        for (Trial &trial : trials)
            if (const PDFRenameItem *item = itemOf(trial);
                item && (item->state.is(Kind::queued) || item->state.is(Kind::processing)))
                ++trial.heldBack;
        waitFor([&] { return !store.isProcessing(); }, 600'000);
    }

    int wrongNames = 0;
    int notRenamed = 0;
    std::printf("%-11s %-10s %7s %-12s %9s  %s\n", "file", "change", "at", "while", "held back", "now");
    for (const Trial &trial : trials) {
        const PDFRenameItem *item = itemOf(trial);
        QString verdict = item ? stateName(item->state) : QStringLiteral("gone");
        if (item && item->state.is(Kind::renamed)) {
            const QString name = QFileInfo(item->fileURL).fileName();
            const bool oldText = name.contains(QLatin1String(before.vendor.left(9))) ||
                                 name.contains(QStringLiteral("2025-03-12")) ||
                                 name.contains(QStringLiteral("12.50"));
            const bool newText = name.contains(QLatin1String(after.vendor.left(8))) &&
                                 name.contains(QStringLiteral("2024-11-07"));
            // Given modes only, its bytes are the old ones.
            const bool right = trial.change == Change::modeLoop ? oldText && !newText : newText && !oldText;
            verdict = (oldText   ? QStringLiteral("old text: ")
                       : newText ? QStringLiteral("new text: ")
                                 : QStringLiteral("other: ")) +
                      name + (right ? QString() : QStringLiteral(" (WRONG)"));
            wrongNames += right ? 0 : 1;
        } else {
            ++notRenamed;
        }
        const char *change = trial.change == Change::sameSize    ? "same size"
                             : trial.change == Change::otherSize ? "other size"
                                                                 : "mode loop";
        std::printf("%-11s %-10s %4lld ms %-12s %9d  %s\n", qPrintable(QFileInfo(trial.path).fileName()),
                    change, static_cast<long long>(trial.changeDelay), qPrintable(trial.whenChanged),
                    trial.heldBack, qPrintable(verdict));
    }
    std::printf("named from bytes they no longer held: %d of %lld; not renamed after two Rename Alls: %d\n",
                wrongNames, static_cast<long long>(trials.size()), notRenamed);
    return wrongNames == 0 && notRenamed == 0 ? 0 : 1;
}
