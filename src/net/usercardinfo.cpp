/*
 * Only the QObject parent is set; every field keeps its in-class default.
 */
#include "usercardinfo.h"

UserCardInfo::UserCardInfo(QObject* parent)
    : QObject(parent)
{
}
