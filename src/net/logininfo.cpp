/*
 * Builds the remembered-account record as a QObject under the given parent, with empty texts and
 * both flags off.
 */
#include "logininfo.h"

LoginInfo::LoginInfo(QObject* parent)
    : QObject(parent)
{
}
