/*
 * Builds the recap and download pages of onboarding and keeps the download page in step with the
 * model store. The recap button only advances the shared state. On the download page, the step
 * view and the panel beside it each listen to the same store and rebuild what they show from it in
 * refresh(), so neither has to tell the other about a change. The step view's button starts the
 * download, and once the default model is installed the same button selects it and advances
 * onboarding.
 */
#include "App/Onboarding/OnboardingViews.h"

#include "App/Onboarding/OnboardingPrimaryButton.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/Analytics/Analytics.h"
#include "Models/LocalModelStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

using ShellStyle::TextStyle;

namespace {
const QString recapImagePath = QStringLiteral(":/OnboardingRecap.svg");
}

OnboardingRecapImagePanel::OnboardingRecapImagePanel(QWidget *parent)
    : QWidget(parent)
{
    // The picture is decorative, so it carries no name for screen readers.
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool OnboardingRecapImagePanel::hasImage() const
{
    // Loads the picture just to test it, with the same check that makes paintEvent draw nothing
    // when the resource is missing or unreadable.
    return QSvgRenderer(recapImagePath).isValid();
}

void OnboardingRecapImagePanel::paintEvent(QPaintEvent *)
{
    QSvgRenderer renderer(recapImagePath);
    if (!renderer.isValid())
        return;
    // Fill the panel keeping the aspect ratio; the overflow is cropped.
    const QSizeF image = renderer.defaultSize();
    // The larger of the two scale factors wins. An 800 x 600 picture in a 460 x 720 panel is
    // scaled by 1.2 (720 / 600, against 0.575 for the width) to 960 x 720.
    const QSizeF filled = image.scaled(size(), Qt::KeepAspectRatioByExpanding);
    // Centres the scaled picture, so a negative offset crops both sides equally: (460 - 960) / 2 =
    // -250 cuts 250 from the left and 250 from the right.
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                        filled.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    renderer.render(&painter, target);
}

RecapStepView::RecapStepView(OnboardingState &state, QWidget *parent)
    : QWidget(parent)
    , m_continue(new OnboardingPrimaryButton(QStringLiteral("Continue"), true, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(
        ShellStyle::label(QStringLiteral("Let's begin"), TextStyle::largeTitle, this, QFont::Bold));
    layout->addSpacing(16);
    layout->addWidget(
        ShellStyle::label(QStringLiteral("Dossio renames PDFs and images"), TextStyle::body, this));
    layout->addSpacing(20);
    const QStringList bullets = {QStringLiteral("Works with PDFs, scans, receipts, and invoice images"),
                                 QStringLiteral("Customizable filename pattern"),
                                 QStringLiteral("Add your own extraction fields"),
                                 QStringLiteral("100% offline and private")};
    // Each bullet is a row of its own with the marker in a separate label, so a text that wraps
    // stays indented beside its marker. The gap goes before every row but the first.
    for (qsizetype i = 0; i < bullets.size(); ++i) {
        if (i > 0)
            layout->addSpacing(12);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *marker = ShellStyle::label(QStringLiteral("-"), TextStyle::body, this);
        marker->setWordWrap(false);
        row->addWidget(marker, 0, Qt::AlignTop);
        row->addWidget(ShellStyle::label(bullets[i], TextStyle::body, this), 1, Qt::AlignTop);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    layout->addWidget(m_continue);
    // The lambda holds a guarded pointer, not the reference, so a click after the state is gone
    // does nothing.
    QPointer<OnboardingState> guarded(&state);
    connect(m_continue, &QAbstractButton::clicked, this, [guarded] {
        if (guarded)
            guarded->advance();
    });
}

// Sets up the labels empty and lets refresh() fill them at the end, so the first display and later
// updates come from the same code. The state and the store are kept by reference and must outlive
// the use of this view.
ModelDownloadStepView::ModelDownloadStepView(OnboardingState &state, LocalModelStore &modelStore,
                                             QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_modelStore(modelStore)
    , m_title(ShellStyle::label(QString(), TextStyle::largeTitle, this, QFont::Bold))
    , m_message(ShellStyle::label(QString(), TextStyle::body, this))
    , m_error(ShellStyle::label(QString(), TextStyle::caption, this, QFont::Normal, true))
    , m_button(new OnboardingPrimaryButton(QStringLiteral("Download AI"), true, this))
{
    setMaximumWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(16);
    layout->addWidget(m_message);
    layout->addSpacing(20);
    layout->addSpacing(4);
    layout->addWidget(m_error);
    layout->addStretch(1);
    layout->addWidget(m_button);
    // Room for three lines of error text plus 24 pixels, 20 of which are the top margin set next.
    // The margin belongs to the label, so that space disappears with it when there is no error to
    // show.
    m_error->setMaximumHeight(QFontMetrics(m_error->font()).lineSpacing() * 3 + 24);
    m_error->setContentsMargins(0, 24 - 4, 0, 0);
    connect(m_button, &QAbstractButton::clicked, this, &ModelDownloadStepView::startModelDownload);
    // One list can hold these signals because they have the same type. A new signal with other
    // parameters needs its own connect call.
    for (auto signal : {&LocalModelStore::installedModelIDsChanged, &LocalModelStore::busyModelIDsChanged,
                        &LocalModelStore::lastErrorChanged})
        connect(&m_modelStore, signal, this, &ModelDownloadStepView::refresh);
    refresh();
}

bool ModelDownloadStepView::isInstalled() const
{
    // Installed and busy both refer to the default catalog entry only. Other models in the store
    // do not affect this page.
    return m_modelStore.installedModelIDs().contains(LocalModelCatalogEntry::defaultCatalogEntry().id);
}

bool ModelDownloadStepView::isBusy() const
{
    return m_modelStore.busyModelIDs().contains(LocalModelCatalogEntry::defaultCatalogEntry().id);
}

QString ModelDownloadStepView::stepTitle() const
{
    // Installed is tested before busy here and in stepMessage(), while primaryButtonTitle() tests
    // busy first. A model that is installed but still busy therefore reads "AI is ready" with no
    // button until the work ends.
    if (isInstalled())
        return QStringLiteral("AI is ready");
    if (isBusy())
        return QStringLiteral("Downloading AI");
    return QStringLiteral("AI model");
}

QString ModelDownloadStepView::stepMessage() const
{
    if (isInstalled())
        return QStringLiteral("You are now set up to use the Medium AI model, which is more than enough for "
                              "most people. You can experiment with other model sizes in Settings.");
    return QStringLiteral("Dossio needs an AI model to extract filenames privately, right on your own "
                          "computer.\n\nGrab a coffee, it will be done when you get back.");
}

QString ModelDownloadStepView::primaryButtonTitle() const
{
    // The empty title is the sign by which refresh() hides the button.
    if (isBusy())
        return {};
    return isInstalled() ? QStringLiteral("Continue") : QStringLiteral("Download AI");
}

// Recomputes the whole page from the store instead of tracking what changed, so it can be called
// at any time and in any order of signals.
void ModelDownloadStepView::refresh()
{
    m_title->setText(stepTitle());
    m_message->setText(stepMessage());
    const bool busy = isBusy();
    // The default model's own failure, not another model's.
    const QString error =
        m_modelStore.downloadErrors().value(LocalModelCatalogEntry::defaultCatalogEntry().id);
    m_error->setText(error);
    // An error from an earlier attempt stays hidden while a new one runs, and an empty one leaves
    // no gap.
    m_error->setVisible(!busy && !error.isEmpty());
    const QString title = primaryButtonTitle();
    m_button->setText(title);
    m_button->setAccessibleName(title);
    m_button->setVisible(!title.isEmpty());
}

void ModelDownloadStepView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show made by the application counts as a visit to the page.
    if (!event->spontaneous())
        prepareModelDownload();
}

void ModelDownloadStepView::prepareModelDownload()
{
    const LocalModelCatalogEntry &entry = LocalModelCatalogEntry::defaultCatalogEntry();
    // Comes before isInstalled(), which reads the store's list of installed models.
    m_modelStore.refreshInstalledModels();
    if (isInstalled())
        m_modelStore.selectModel(entry);
    captureAnalyticsEvent(QStringLiteral("onboarding_model_download_viewed"),
                          {{QStringLiteral("model"), entry.id}});
}

// Handles both meanings of the button. With the model installed it selects it and moves on;
// otherwise it starts the download and stays on this page, and the user continues with a second
// click after the store reports the model as installed.
void ModelDownloadStepView::startModelDownload()
{
    const LocalModelCatalogEntry &entry = LocalModelCatalogEntry::defaultCatalogEntry();
    if (isInstalled()) {
        m_modelStore.selectModel(entry);
        m_state.advance();
        return;
    }
    // The button is hidden while busy, but this method is public and can be called without it.
    // Returning here keeps a second call from starting another download or sending the event
    // twice.
    if (isBusy())
        return;
    captureAnalyticsEvent(QStringLiteral("onboarding_model_download_started"),
                          {{QStringLiteral("model"), entry.id}});
    // Selected before the download starts, so the choice does not depend on the user coming back
    // to press "Continue".
    m_modelStore.selectModel(entry);
    m_modelStore.downloadModel(entry);
}

// The panel only displays the store and never changes it. All its widgets are created once, and
// refresh() then shows or hides them according to the model's state.
OnboardingModelDownloadPanel::OnboardingModelDownloadPanel(LocalModelStore &modelStore, QWidget *parent)
    : QWidget(parent)
    , m_modelStore(modelStore)
    , m_symbol(new QLabel(this))
    , m_caption(ShellStyle::label(QStringLiteral("Downloaded"), TextStyle::body, this))
    , m_progress(new QProgressBar(this))
    , m_status(ShellStyle::label(QString(), TextStyle::caption, this, QFont::Normal, true))
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_caption, 0, Qt::AlignHCenter);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addWidget(m_status, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setFixedWidth(260);
    m_status->setMaximumHeight(QFontMetrics(m_status->font()).lineSpacing() * 2 + 2);
    // The bar counts in thousandths because QProgressBar takes whole numbers; refresh() converts
    // the store's fraction.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(220);
    m_progress->setFixedHeight(6);
    for (auto signal : {&LocalModelStore::installedModelIDsChanged, &LocalModelStore::busyModelIDsChanged,
                        &LocalModelStore::downloadProgressChanged, &LocalModelStore::activityMessagesChanged})
        connect(&m_modelStore, signal, this, &OnboardingModelDownloadPanel::refresh);
    refresh();
}

QString OnboardingModelDownloadPanel::statusText() const
{
    // isHidden() tells whether the label itself was hidden, while isVisible() would also be false
    // as long as the window is not shown. The same goes for showsProgress().
    return m_status->isHidden() ? QString() : m_status->text();
}

bool OnboardingModelDownloadPanel::showsProgress() const
{
    return !m_progress->isHidden();
}

int OnboardingModelDownloadPanel::progressValue() const
{
    return m_progress->value();
}

void OnboardingModelDownloadPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap drawn in a fixed colour, so it has to be drawn again when the palette
    // changes.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void OnboardingModelDownloadPanel::refresh()
{
    const QString id = LocalModelCatalogEntry::defaultCatalogEntry().id;
    const bool installed = m_modelStore.installedModelIDs().contains(id);
    // Installed wins over busy, so the checkmark is not mixed with a progress bar or a status
    // line.
    const bool busy = !installed && m_modelStore.busyModelIDs().contains(id);
    QColor primary = QPalette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.6);
    QLayout *layout = this->layout();
    layout->setSpacing(installed ? 14 : 18);
    if (installed) {
        m_symbolName = QStringLiteral("checkmark");
        m_symbol->setPixmap(
            SymbolIcons::ownPixmap(m_symbolName, primary, QSize(22, 22), devicePixelRatioF()));
    } else {
        m_symbolName = busy ? QStringLiteral("cup.and.heat.waves.fill") : QStringLiteral("cpu");
        m_symbol->setPixmap(
            SymbolIcons::ownPixmap(m_symbolName, secondary, QSize(58, 58), devicePixelRatioF()));
    }
    m_caption->setVisible(installed);
    // A warm-up has no byte progress to show; its status line says what happens.
    m_progress->setVisible(busy && !m_modelStore.isWarmingUp(id));
    m_status->setVisible(busy);
    // A fraction of 0.4567 becomes 456.7 and is rounded to 457. A model without an entry counts as
    // 0. The value is set even while the bar is hidden, so it is right as soon as the bar appears.
    m_progress->setValue(qRound(m_modelStore.downloadProgress().value(id, 0.0) * 1000));
    const QString message = m_modelStore.activityMessages().value(id);
    // The store's own message comes first; the fixed text fills in until there is one.
    m_status->setText(message.isEmpty() ? QStringLiteral("Downloading...") : message);
}
