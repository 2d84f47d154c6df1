// How qamo-broadcast tells its user: every box of the program becomes one line on standard
// error, a wait that a stop request cut short is said once instead of what the step made of it,
// and the window's title and status pane, which it has not got, go nowhere. It also decides,
// from a login's outcome, whether trying again can help.
#pragma once

#include "app/transfer_presenter.h"
#include "ftp/ftp_outcome.h"
#include "platform/message_box.h"

// Done: logged in. Refused: the server answered and said no, or a value could not be sent at
// all, which no waiting mends. Failed: the server could not be reached or stopped answering.
enum class LoginResult { Done, Refused, Failed };

class BroadcastPresenter : public TransferPresenter
{
  public:
    // One box as one line "caption: text" on standard error.
    int writeBox(const MessageBoxRequest& request);

    static LoginResult loginResult(const DestinationOutcome& outcome);

    // "the server closed the idle connection; logging in again".
    void reopening() override;

  protected:
    void showBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void setTitle(const std::string&) override {}
    void setStatus(const std::string&, bool) override {}
    // One line "qamo-broadcast: text" on standard error.
    void showNotice(const std::string& text) override;

  private:
    bool stopSaid_ = false;
};
