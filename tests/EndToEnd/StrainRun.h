#pragma once

#include "StrainSupport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AnalyticsClient;
class DossioApp;

namespace DossioTest {

// Two hundred awkward files dropped at once on the main window of a returning user without a
// model, then "Rename All": the strain that the end-to-end test checks for correctness and the
// strain benchmark times. It reports instead of asserting, so that both can use it.
// Main thread, with the application object made and the built document reader named.
class StrainRun final
{
public:
    // What the user should see happen to one file of the batch.
    enum class Outcome { renamed, failsAndStaysPut };

    struct PlannedFile
    {
        QString name;
        QByteArray content;
        Outcome outcome;
        bool withoutReadPermission = false;
    };

    struct Report
    {
        // Each step that did not come about in time, in order. A step the rest depends on ends
        // the run early (`completed` false).
        QStringList failures;
        bool completed = false;
        // Whether the window's event loop had settled before the drop (ten 20 ms ticks in a row on
        // time); a machine too busy for that leaves the gaps below meaningless.
        bool settledBeforeDrop = false;
        // The longest the window's event loop kept a 20 ms timer waiting, from the drop until
        // the renamed rows were painted, leaving out the pauses for taking pictures.
        qint64 largestGapMilliseconds = 0;
        // From the drop until every file was read, and until "Rename All" was done.
        qint64 processedAfterMilliseconds = 0;
        qint64 renamedAfterMilliseconds = 0;
    };

    // The batch lives in `root`/Drop; a file beside that folder and a sibling folder with a copy
    // must stay as they are.
    explicit StrainRun(QString root);

    // Two hundred files as they pile up in a real downloads folder: copies of the shipped samples
    // under awkward names (mostly the two with a text layer, which read fastest, and a few scans),
    // damaged PDFs, empty files, one file nobody may read and one name near the file system's
    // limit. The root user reads every file whatever its mode; there that file is renamed too.
    static QList<PlannedFile> plannedFiles(bool runsAsRoot);
    // A name of exactly `bytes` bytes in UTF-8, with two-byte letters in it.
    static QString nameOfUTF8Length(int bytes);

    // Writes the batch and the files around it; what could not be written, or nothing.
    QStringList prepare();

    // A returning user's application (onboarding done) with its analytics over the client, launched.
    static std::unique_ptr<DossioApp>
    launchReturningUsersApp(std::shared_ptr<AnalyticsClient> analyticsClient);

    // Waits for the window, drops the batch on it once its event loop has settled, waits until
    // every file is read, and renames them all with the toolbar's "Rename N Files", taking
    // pictures on the way.
    Report run(DossioApp &app, ScreenShots &shots) const;

    const QList<PlannedFile> &planned() const { return m_planned; }
    const QString &root() const { return m_root; }
    const QString &dropFolder() const { return m_dropFolder; }
    // How many planned files have each content (by digest).
    const QMap<QString, int> &contentCounts() const { return m_contentCounts; }
    // Everything below the root except the drop folder, as prepared.
    const QMap<QString, QString> &outsideBefore() const { return m_outsideBefore; }

private:
    QString m_root;
    QString m_dropFolder;
    QList<PlannedFile> m_planned;
    QList<QUrl> m_urls;
    QMap<QString, int> m_contentCounts;
    QMap<QString, QString> m_outsideBefore;
};

} // namespace DossioTest
