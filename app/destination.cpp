/*
 * Answers the common questions about an outcome by visiting whichever protocol account it holds,
 * and gives the archive operations a fallback that sends nothing and reports Unsupported. The two
 * path helpers place an archive name beside the login's final name, working on strings alone.
 */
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

// Builds an FtpOutcome whatever the destination speaks, so ftp() is non-null here even for an HTTP
// destination.
DestinationOutcome unsupported(const std::string& what)
{
    FtpOutcome outcome;
    outcome.step = FtpStep::Upload;
    outcome.problem = FtpProblem::Unsupported;
    outcome.command = what;
    return outcome;
}
} // namespace

DestinationStep DestinationOutcome::step() const
{
    // The lambda is compiled for every alternative, so a new account type needs a `step` that
    // StepOf accepts.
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

DestinationOutcome Destination::publishAs(const std::string& name, const std::vector<BYTE>&)
{
    return unsupported("store \"" + name + "\"");
}

DestinationOutcome Destination::listFolder(const std::string& folder, std::vector<std::string>&)
{
    return unsupported("list \"" + folder + "\"");
}

DestinationOutcome Destination::removeFile(const std::string& name)
{
    return unsupported("remove \"" + name + "\"");
}

DestinationOutcome Destination::removeFolder(const std::string& folder)
{
    return unsupported("remove the folder \"" + folder + "\"");
}

std::string FolderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // "/a.jpg" gives "/", since "" would mean no folder; "cams/a.jpg" gives "cams".
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::string BesideFinalName(const std::string& finalName, const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    const std::string folder = FolderOf(finalName);
    // An empty name means the folder itself, here ".".
    if (folder.empty())
        return name.empty() ? std::string(".") : name;
    if (name.empty())
        return folder;
    // With "cams/live.jpg" as final name, "old/a.jpg" becomes "cams/old/a.jpg"; the root gets no
    // second slash.
    return folder == "/" ? "/" + name : folder + "/" + name;
}
