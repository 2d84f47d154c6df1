#include "ftp/image_upload.h"

#include "ftp/ftp_errors.h"
#include "platform/main_window_texts.h"

#include <string>

namespace
{
BOOL failUpload(ASocket& data, ASocket& listening)
{
    ShowLastProblem();
    data.Close();
    listening.Close();
    mainWindowTexts().setTitle("Qamo -- Connection not Established");
    mainWindowTexts().setStatusText("Ready", true);
    return FALSE;
}
} // namespace

BOOL UploadImage(ASocket& control, const std::vector<BYTE>& jpeg, char mode, char type)
{
    ASocket listening;
    ASocket data;
    if (!listening.Create() || !listening.Listen(5))
        return failUpload(data, listening);
    if (!control.CheckReply(control.SendPort(listening), '2') ||
        !control.CheckReply(control.SendMode(mode), '2') ||
        !control.CheckReply(control.SendType(type), '2'))
        return failUpload(data, listening);

    const std::string& stor = control.BuildStorCommand();
    const std::string storShown = stor.substr(0, stor.size() - 2);
    // Only a preliminary reply means the server is about to connect.
    if (!control.CheckReply(control.SendTransferCommand(stor), '1'))
        return failUpload(data, listening);
    if (!listening.AcceptDataConnection(data, control, storShown) ||
        !data.SendAll(jpeg.data(), jpeg.size(), storShown)) {
        // Closed first: a server may give its reason only once the data connection is gone.
        data.Close();
        listening.Close();
        control.TakeLateReason();
        return failUpload(data, listening);
    }
    // Closing the data connection tells the server that the file is complete.
    data.Close();
    listening.Close();

    // A data connection cut short can still be answered as complete: the size tells, before
    // the rename puts the file in place of the last good picture. In another type the server
    // stores a conversion of the bytes sent, so there is nothing to compare.
    const bool binary = type == 'I' || type == 'i';
    if (!control.CheckReply(control.ReadReply(), '2') ||
        (binary && !control.CheckStoredSize(jpeg.size())) || !control.RenameUpload())
        return failUpload(data, listening);
    return TRUE;
}
