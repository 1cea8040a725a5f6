#pragma once

#include "TokenSegment.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The clipboard and drag format of token fields: UTF-8 JSON, one array with one object per
// segment, {"kind": "text" | "token", "value": text}. Other programs may read and write it.
QString segmentsMimeType();

std::optional<QByteArray> encodeClipboardSegments(const TokenSegmentList &segments);

// Fails as a whole (nullopt) unless the data is a JSON array of objects that each have a string
// "kind" and a string "value". Elements of other kinds are skipped; adjacent texts are not merged.
std::optional<TokenSegmentList> decodeClipboardSegments(const QByteArray &data);
