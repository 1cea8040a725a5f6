#pragma once

#include "TokenSegment.h"
#include "TokenStyle.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class InlineTokenField;
class InlineTokenFieldController;

// A ready-made row: a token field in a rounded frame, then one button per known token that
// inserts it at the field's caret. The row owns its controller; its chips offer no context menu.
class InlineTokenFieldRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InlineTokenFieldRow)

public:
    // `tokenLabels` titles the buttons; a token without a label is titled with its own name.
    InlineTokenFieldRow(const TokenSegmentList &value, const QStringList &tokens,
                        const TokenStyle &style = TokenStyle::defaultStyle(),
                        const QHash<QString, QString> &tokenLabels = {}, qreal fieldHeight = 24,
                        QWidget *parent = nullptr);
    ~InlineTokenFieldRow() override;

    void setSegments(const TokenSegmentList &value);
    InlineTokenField *field() const { return m_field; }
    InlineTokenFieldController *controller() const { return m_controller; }

signals:
    void segmentsEdited(const TokenSegmentList &segments);

private:
    InlineTokenFieldController *m_controller;
    InlineTokenField *m_field;
};
