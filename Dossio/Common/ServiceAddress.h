#pragma once

#include <QUrl>

// Whether an address of an outside service (the feedback upload, analytics, the update feed) may
// be used: https to any host, or plain http only to this machine ("localhost", 127.0.0.0/8, ::1),
// where local test servers listen. What these services carry (documents, file names, the program
// the updater installs) never travels in the clear across a network. The host is the one QUrl
// parsed, so user info ("http://localhost@example.com") and look-alike names
// ("http://127.0.0.1.example.com") do not count as this machine.
bool isHttpsOrLoopbackHttp(const QUrl &address);
