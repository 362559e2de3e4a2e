#include "timesource.h"

namespace {
class SystemTimeSource : public TimeSource
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
} // namespace

TimeSource::~TimeSource() = default;

TimeSource* TimeSource::system()
{
    static SystemTimeSource source;
    return &source;
}
