// The commands the server answers. Each one runs inside one transaction with the context below
// and returns its result code; a refusal deep inside throws TCommandError, which rolls the
// transaction back and answers with the code and its Polish text.
#pragma once

#include "service/Access.h"
#include "service/ChangeLog.h"
#include "service/Request.h"
#include "service/XmlResponse.h"

#include <QString>

#include <exception>
#include <memory>
#include <set>
#include <span>

namespace zorvek::service {

// Result codes the client knows.
namespace result {
constexpr int success = 10;
constexpr int unknownCommand = 0;
constexpr int noRight = -300;
constexpr int notFound = -301;
constexpr int notLoggedIn = -302;
constexpr int wrongLogin = -305;
constexpr int formInvalid = -306;
constexpr int notActivated = -307;
constexpr int transferFailed = -309;
constexpr int versionUnsupported = -310;
constexpr int versionUpdate = -311;
constexpr int serverMessage = -400;
} // namespace result

class TCommandError : public std::exception {
public:
    TCommandError(int code, QString message = QString()) : fCode(code), fMessage(std::move(message)) {}
    int code() const { return fCode; }
    const QString &message() const { return fMessage; }
    const char *what() const noexcept override { return "command refused"; }

private:
    int fCode;
    QString fMessage;
};

class TMailer;

struct TServiceConfig {
    QString minVersion;              // oldest client version served; empty: any
    QString updateUrl;               // offered with -311 to older clients
    bool requireActivation = false;  // new accounts wait for the administrator
    std::shared_ptr<TMailer> mailer; // sends activation links (--smtp); none: the administrator verifies
    QString dataDir;                 // the data folder (--data): web-stored attachments lie below it
};

struct TCommandContext {
    TConnection &db;
    const TParams &params;
    TResponse &response;
    TAccess &access;
    TChangeLog &changeLog;
    TUser *user; // the authenticated user; null for commands without credentials
    qint64 now;  // local epoch seconds
    const TServiceConfig &config;
    QString preparedHash; // a password hash computed before the transaction (createaccount, setprofile)

    TUser &me() const { return *user; }
    // Records a change of a row for everyone who saw it before (given) or sees it now. after: the
    // row as the change left it, when the caller has it already (otherwise it is read).
    void recordChange(const TTableDef &table, qint64 rowId, const std::set<qint64> &audienceBefore,
                      const TRow *after = nullptr);
};

using TCommandRun = int (*)(TCommandContext &);
using TCommandPrepare = void (*)(const TParams &, QString &preparedHash);

enum class TCredentials {
    None,     // no user (createaccount)
    Login,    // checked from email/password (login)
    Optional, // user_email/user_pass when sent (ping)
    Required, // user_email/user_pass, -302 without them
};

struct TCommand {
    const char *name;
    TCredentials credentials;
    bool writes;   // needs the write transaction
    bool delivers; // its answer also carries the user's pending changes
    TCommandRun run;
    TCommandPrepare prepare = nullptr; // outside the transaction: slow hashing, form checks
};

const TCommand *findCommand(const QString &name);
std::span<const TCommand> allCommands(); // the whole table (the metrics' names)

// The handlers, by file.
int commandLogin(TCommandContext &ctx);
int commandLogout(TCommandContext &ctx);
int commandCreateAccount(TCommandContext &ctx);
void prepareCreateAccount(const TParams &params, QString &preparedHash);
int commandGetProfile(TCommandContext &ctx);
int commandSetProfile(TCommandContext &ctx);
void prepareSetProfile(const TParams &params, QString &preparedHash);

// Corporations (CorpCommands.cpp).
int commandAddCorp(TCommandContext &ctx);
int commandDelCorp(TCommandContext &ctx);
int commandConfirmInvitationToCorp(TCommandContext &ctx);
// A new account receives the invitations that waited for its address.
void inviteToWaitingCorporations(TCommandContext &ctx, qint64 userId, const QString &email);

int commandPing(TCommandContext &ctx);
int commandGetAllData(TCommandContext &ctx);
int commandGetRow(TCommandContext &ctx);
int commandGetTable(TCommandContext &ctx);

int commandAddContact(TCommandContext &ctx);
int commandDelContact(TCommandContext &ctx);
int commandAddEvent(TCommandContext &ctx);
int commandDelEvent(TCommandContext &ctx);
int commandClearEvent(TCommandContext &ctx);
int commandAddNote(TCommandContext &ctx);
int commandDelNote(TCommandContext &ctx);

// Attachments (AttachmentCommands.cpp); the download of a web-stored file is a GET page.
int commandAddAttachment(TCommandContext &ctx);
int commandDelAttachment(TCommandContext &ctx);
struct TPage;
// GET /download/<md5>/<pfile>: the file from the data folder's store, or 404.
TPage attachmentDownload(const QString &dataDir, const QString &path);

int commandAddProject(TCommandContext &ctx);
int commandDelProject(TCommandContext &ctx);
int commandSetActiveProject(TCommandContext &ctx);
int commandAddTask(TCommandContext &ctx);
int commandDelTask(TCommandContext &ctx);
int commandAddMember(TCommandContext &ctx);
int commandDelMember(TCommandContext &ctx);
int commandInvitationToProject(TCommandContext &ctx);
int commandInvitationToAdminProject(TCommandContext &ctx);
int commandConfirmInvitationToProject(TCommandContext &ctx);
int commandConfirmInvitationToAdminProject(TCommandContext &ctx);

int commandSendMessage(TCommandContext &ctx);
int commandDelMessagesFrom(TCommandContext &ctx);
int commandSendInvitation(TCommandContext &ctx);

// A message (a zv_wiadomosci row) from the user to another user. Kinds: 0 a message, 1 an
// invitation to a project as subcontractor, 2 as principal, 3 to the sender's group.
struct TMessageDraft {
    int kind = 0;
    QString subject;
    QString body;
    qint64 thread = 0; // the thread's first message; 0 starts a thread with this message
    qint64 project = 0;
    qint64 relatedProject = 0;
    qint64 relatedTask = 0;
    QString param; // sparam1: the project's name of an invitation
};
// Stores the message and records it for both parties: the recipient's next answer (ping or any
// other) hands it over as new, once. Returns its id.
qint64 storeMessage(TCommandContext &ctx, const TUser &recipient, const TMessageDraft &draft);
// "Name <e-mail>", the display text of a user in messages.
QString userLabel(const TUser &user);

// Shared by the record commands: the columns a command may set, read from its parameters.
// A parameter absent from the request leaves its column alone; a malformed value (a date that
// is not one, a number that is not finite) refuses the command with -306.
TChanges changesFromParams(const TTableDef &table, const TParams &params,
                           std::initializer_list<const char *> columns);
// The row a command names by rowid: -301 when it does not exist.
TRow requireRow(TCommandContext &ctx, const TTableDef &table, qint64 id);
qint64 requireRowId(TCommandContext &ctx); // rowid of a deleting command: -301 when missing
void applyChanges(TRow &row, const TTableDef &table, const TChanges &changes);
// Answers a saved record: its id as result value and result text.
int answerSaved(TCommandContext &ctx, qint64 id);
// Inserts a new record owned by the user and his group, records the change and answers it.
int insertOwned(TCommandContext &ctx, const TTableDef &table, TRow fresh);
// Changes the given columns of an existing record, records the change for those who saw it and
// those who see it now, and answers it.
int updateRecorded(TCommandContext &ctx, const TTableDef &table, const TRow &row, qint64 id,
                   const TChanges &changes);
// Deletes a record and records the deletion for those who saw it.
void removeRecorded(TCommandContext &ctx, const TTableDef &table, const TRow &row, qint64 id);
// Every row of the table that the user sees, as one import with clear="true".
void importWhole(TCommandContext &ctx, const TTableDef &table);
// Records the project with its tasks, participants and attachments for users who started or
// stopped seeing it, so that it appears in or vanishes from their lists.
void announceProject(TConnection &db, TChangeLog &changeLog, qint64 projectId, const std::set<qint64> &users,
                     qint64 authorId, qint64 now);

} // namespace zorvek::service
