#pragma once

#include "TokenSegment.h"
#include "TokenStyle.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>

class InlineTokenFieldController;
class TokenTextEdit;

// A one-line field for a list of segments owned by the caller. The caller pushes its value with
// setSegments() whenever it may have changed; the field reloads only when that value (compared in
// normalised form) or the resolved style differs from what it shows, so the caret and undo
// history survive the round trip of its own edits. Edits come back through segmentsEdited, always
// on a later turn of the event loop, never from inside setSegments(). Main thread only.
class InlineTokenField final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InlineTokenField)

public:
    // Parameters in the order value, tokens, controller, style, context-menu tokens; choosing
    // "Edit Prompt..." on a chip is reported by tokenContextMenuRequested.
    InlineTokenField(const TokenSegmentList &value, const QStringList &tokens,
                     InlineTokenFieldController *controller,
                     const TokenStyle &style = TokenStyle::defaultStyle(),
                     const QSet<QString> &contextMenuTokens = {}, QWidget *parent = nullptr);
    ~InlineTokenField() override;

    // The caller's current value; applies it when it differs from what the field shows.
    void setSegments(const TokenSegmentList &value);
    // The binding's value: the last one set, or the last edit reported.
    const TokenSegmentList &value() const { return m_value; }
    // What the field shows now.
    TokenSegmentList shownSegments() const;

    // Known token names: the controller inserts only these and foreign objects holding them are
    // repaired into chips.
    void setTokens(const QStringList &tokens);
    const QStringList &tokens() const { return m_tokens; }
    void setContextMenuTokens(const QSet<QString> &tokens);
    void setController(InlineTokenFieldController *controller);
    // The chip style; colours may follow the palette and are frozen for the current one.
    void setTokenStyle(const TokenStyle &style);
    const TokenStyle &tokenStyle() const { return m_style; }

    TokenTextEdit *textView() const { return m_textView; }

signals:
    void segmentsEdited(const TokenSegmentList &segments);
    void tokenContextMenuRequested(const QString &name);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyUpdate();
    void applyEditedSegments(const TokenSegmentList &segments);

    TokenSegmentList m_value;
    QStringList m_tokens;
    QSet<QString> m_contextMenuTokens;
    QPointer<InlineTokenFieldController> m_controller;
    TokenStyle m_style;
    std::optional<TokenStyle> m_lastStyle;
    TokenTextEdit *m_textView;
    int m_pendingWrites = 0;
};
