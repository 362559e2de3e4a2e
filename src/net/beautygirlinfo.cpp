/*
 * Only the constructor lives here; every field is set through inline setters.
 */
#include "beautygirlinfo.h"

BeautyGirlInfo::BeautyGirlInfo(QObject* parent)
    : QObject(parent)
{
}
