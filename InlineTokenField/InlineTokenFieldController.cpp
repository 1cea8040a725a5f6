/*
 * Passes a token name on to the text view registered last, if the name is in the set registered
 * with it.
 */
#include "InlineTokenFieldController.h"

#include "TokenTextEdit.h"

InlineTokenFieldController::InlineTokenFieldController(QObject *parent)
    : QObject(parent)
{}

InlineTokenFieldController::~InlineTokenFieldController() = default;

TokenTextEdit *InlineTokenFieldController::textView() const
{
    return m_textView;
}

void InlineTokenFieldController::insertToken(const QString &name)
{
    // The QPointer turns null when the view is destroyed, which makes later calls harmless.
    if (m_recognizedTokens.contains(name) && m_textView)
        m_textView->insertToken(name);
}

void InlineTokenFieldController::registerTextView(TokenTextEdit *textView,
                                                  const QSet<QString> &recognizedTokens)
{
    m_textView = textView;
    m_recognizedTokens = recognizedTokens;
}
