#include "ftp/image_upload.h"

#include "ftp/tcp_connection.h"

#include <string>

namespace
{
BOOL failUpload(const ASocket& control, FtpOutcome& outcome)
{
    outcome = control.Outcome();
    outcome.step = FtpStep::Upload;
    return FALSE;
}
} // namespace

BOOL UploadImage(ASocket& control, const std::vector<BYTE>& jpeg, char mode, char type,
                 FtpOutcome& outcome)
{
    outcome = FtpOutcome{};
    outcome.step = FtpStep::Upload;
    control.ClearOutcome();
    TcpConnection listening;
    TcpConnection data;
    if (!control.PrepareDataConnection(listening, data))
        return failUpload(control, outcome);
    // The server keeps MODE and TYPE for the session: they go after each login and again only
    // when a letter changes, in every mode, as curl sends them.
    if (!control.SetModeAndType(mode, type, false))
        return failUpload(control, outcome);

    // Only a preliminary reply means the server is about to connect, or to take the data.
    if (!control.CheckReply(control.SendTransferCommand(control.BuildStorCommand()), '1'))
        return failUpload(control, outcome);
    if (!control.TakeDataConnection(listening, data) ||
        !control.SendData(data, jpeg.data(), jpeg.size())) {
        // Closed first: a server may give its reason only once the data connection is gone.
        data.close();
        listening.close();
        control.TakeLateReason();
        return failUpload(control, outcome);
    }
    // Closing the data connection tells the server that the file is complete.
    data.finish(control.Waits());
    listening.close();

    // A data connection cut short can still be answered as complete: the size tells, before
    // the rename puts the file in place of the last good picture. In another type the server
    // stores a conversion of the bytes sent, so there is nothing to compare.
    const bool binary = type == 'I' || type == 'i';
    if (!control.CheckReply(control.ReadReply(), '2') ||
        (binary && !control.CheckStoredSize(jpeg.size())) || !control.RenameUpload())
        return failUpload(control, outcome);
    // Said with a picture that went up unchecked; a failed one published nothing.
    outcome.sizeUnchecked = control.TakeSizeUncheckedNotice();
    return TRUE;
}

BOOL UploadImageAs(ASocket& control, const std::string& name, const std::vector<BYTE>& jpeg,
                   char mode, char type, FtpOutcome& outcome)
{
    const std::string finalName = control.SwapFileName(name);
    const BOOL sent = UploadImage(control, jpeg, mode, type, outcome);
    control.SwapFileName(finalName);
    return sent;
}
