/*
 * Judges an address by its scheme, then its host, from the text alone: no name is looked up.
 */
#include "Common/ServiceAddress.h"

#include <QHostAddress>

bool isHttpsOrLoopbackHttp(const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    // QUrl keeps the scheme and the host in lower case.
    if (address.scheme() == QLatin1String("https"))
        return true;
    if (address.scheme() != QLatin1String("http"))
        return false;
    const QString host = address.host();
    if (host == QLatin1String("localhost"))
        return true;
    // A host name such as "example.com" gives a null address here, so it is refused.
    const QHostAddress numeric(host);
    return !numeric.isNull() && numeric.isLoopback();
}
