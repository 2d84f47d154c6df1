#include "app/destination.h"

namespace
{
DestinationStep StepOf(FtpStep step)
{
    switch (step) {
    case FtpStep::None:
        return DestinationStep::None;
    case FtpStep::Check:
        return DestinationStep::Check;
    case FtpStep::Connect:
        return DestinationStep::Connect;
    case FtpStep::Login:
        return DestinationStep::Login;
    case FtpStep::Upload:
        return DestinationStep::Upload;
    }
    return DestinationStep::None;
}
} // namespace

DestinationStep DestinationOutcome::step() const
{
    return std::visit([](const auto& d) { return StepOf(d.step); }, detail);
}

bool DestinationOutcome::ok() const
{
    return std::visit([](const auto& d) { return d.ok(); }, detail);
}

bool DestinationOutcome::refused() const
{
    return std::visit([](const auto& d) { return d.refused(); }, detail);
}

bool DestinationOutcome::sizeUnchecked() const
{
    return std::visit([](const auto& d) { return d.sizeUnchecked; }, detail);
}
