/*
 * Keeps a TokenTextEdit in step with a value owned by the caller. The setters store their argument
 * and run applyUpdate, which passes on tokens and style but reloads the text only when content or
 * style differs. Edits travel the other way through applyEditedSegments, which stores and reports
 * them on a later event loop turn. m_pendingWrites links both paths, so an update cannot overwrite
 * an edit that is still waiting.
 */
#include "InlineTokenField.h"

#include "InlineTokenFieldController.h"
#include "TokenTextEdit.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

InlineTokenField::InlineTokenField(const TokenSegmentList &value, const QStringList &tokens,
                                   InlineTokenFieldController *controller, const TokenStyle &style,
                                   const QSet<QString> &contextMenuTokens, QWidget *parent)
    : QFrame(parent)
    , m_value(value)
    , m_tokens(tokens)
    , m_contextMenuTokens(contextMenuTokens)
    , m_controller(controller)
    , m_style(style)
    , m_textView(new TokenTextEdit(this))
{
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    setFocusProxy(m_textView);
    resize(300, 24);

    m_textView->setUndoRedoEnabled(true);
    m_textView->setAcceptRichText(true);
    m_textView->setAutoFormatting(QTextEdit::AutoNone);

    connect(m_textView, &TokenTextEdit::segmentsChanged, this, &InlineTokenField::applyEditedSegments);
    connect(m_textView, &TokenTextEdit::tokenContextMenuRequested, this, [this](const QString &name) {
        // Deferred so that the receiver runs after the text view's own signal handling has
        // returned; with this as context, the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, this, [this, name] { emit tokenContextMenuRequested(name); });
    });
    // m_lastStyle is still empty, so this first update always loads the text.
    applyUpdate();
}

InlineTokenField::~InlineTokenField() = default;

void InlineTokenField::setSegments(const TokenSegmentList &value)
{
    m_value = value;
    applyUpdate();
}

TokenSegmentList InlineTokenField::shownSegments() const
{
    return m_textView->segments();
}

void InlineTokenField::setTokens(const QStringList &tokens)
{
    m_tokens = tokens;
    applyUpdate();
}

void InlineTokenField::setContextMenuTokens(const QSet<QString> &tokens)
{
    m_contextMenuTokens = tokens;
    applyUpdate();
}

void InlineTokenField::setController(InlineTokenFieldController *controller)
{
    m_controller = controller;
    applyUpdate();
}

void InlineTokenField::setTokenStyle(const TokenStyle &style)
{
    m_style = style;
    applyUpdate();
}

void InlineTokenField::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Resolving the style against the new palette may give other colours, which applyUpdate then
    // treats as a style change.
    if (event->type() == QEvent::PaletteChange)
        applyUpdate();
}

void InlineTokenField::applyUpdate()
{
    const QSet<QString> recognized(m_tokens.cbegin(), m_tokens.cend());
    if (m_controller)
        m_controller->registerTextView(m_textView, recognized);
    m_textView->setRecognizedTokens(recognized);
    m_textView->setContextMenuTokens(m_contextMenuTokens);
    const TokenStyle resolved = m_style.resolvedForAppearance(palette());
    m_textView->setCurrentStyle(resolved);

    const bool styleUnchanged = m_lastStyle && *m_lastStyle == resolved;
    const TokenSegmentList shown = m_textView->segments();
    // While an edit is on its way to the owner, the owner's value is older than what the field
    // shows: reloading it would drop the edit, so the field keeps its content.
    const bool writePending = m_pendingWrites > 0;
    // What the field reports is always normalised; the owner's list need not be.
    const bool contentUnchanged = writePending || shown == normalizedSegments(m_value);
    if (contentUnchanged && styleUnchanged)
        return;
    m_lastStyle = resolved;
    // With a write pending only the style can have brought control here, so the shown content is
    // loaded again in the new style.
    m_textView->loadSegments(writePending ? shown : m_value, resolved);
}

void InlineTokenField::applyEditedSegments(const TokenSegmentList &segments)
{
    // A count rather than a flag: two edits in one turn make it 2, and delivering the first leaves
    // 1, so the second stays protected.
    ++m_pendingWrites;
    QTimer::singleShot(0, this, [this, segments] {
        // Lowered before the signal, so that a setSegments call from a receiver can take effect at
        // once when no other edit is waiting.
        --m_pendingWrites;
        m_value = segments;
        emit segmentsEdited(segments);
    });
}
