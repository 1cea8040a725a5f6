#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class TokenTextEdit;

// Lets controls outside a token field insert a token at the field's caret. The caller owns it and
// may share it; the field registers itself on creation and on every update, so the last field
// made or updated receives insertions, and after that field is gone insertToken does nothing.
class InlineTokenFieldController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InlineTokenFieldController)

public:
    explicit InlineTokenFieldController(QObject *parent = nullptr);
    ~InlineTokenFieldController() override;

    // Inserts a chip in place of the registered field's selection, focused or not, when `name` is
    // one of the field's tokens; otherwise does nothing.
    void insertToken(const QString &name);

    TokenTextEdit *textView() const;
    const QSet<QString> &recognizedTokens() const { return m_recognizedTokens; }

    // Called by the field it serves.
    void registerTextView(TokenTextEdit *textView, const QSet<QString> &recognizedTokens);

private:
    QPointer<TokenTextEdit> m_textView;
    QSet<QString> m_recognizedTokens;
};
