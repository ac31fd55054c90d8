// Connections and transactions of the Firebird client layer (legacy ISC API of
// libfbclient): attach, create and drop, and the embedded engine's set-up.
// Used through fb_client.h by the whole driver.
//
// Embedded engine on Debian (firebird3.0-server-core): libfbclient finds its
// firebird.conf, firebird.msg and plugins under the compiled-in root
// /usr/lib/x86_64-linux-gnu/firebird/3.0, so FIREBIRD need not be set (it is
// honoured when it is). firebird.conf lists the providers Remote, Engine12,
// Loopback: a path without a host falls through Remote to the Engine12 plugin,
// which opens the file inside this process; "host:path" is served by Remote.
// The embedded engine does not read the security database: the user name of
// the DPB becomes the attachment's user (SYSDBA owns everything) and the
// password is ignored. What it needs is a writable lock directory, by default
// /tmp/firebird, created with mode 0770 by whichever user came first; every
// other user then fails with "operating system directive access failed /
// Permission denied". FbPrepareClient points FIREBIRD_LOCK at a private
// directory in that case. Processes sharing one database file must share the
// lock directory; in the default SuperServer mode the engine also holds the
// file exclusively, so a second process opening it gets a clear error instead.
// The engine's search for ICU at its first attach is short-cut (busca_icu.cpp).
#include "driver/fb_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "driver/arquivos_privados.h"
#include "driver/busca_icu.h"
#include "driver/fb_conversoes.h"

namespace orvik {

using namespace fb;

namespace {

constexpr const char* kDefaultLockDir = "/tmp/firebird";

void AddClumplet(std::string& block, char tag, const std::string& value) {
  if (value.size() > 255) throw EDatabaseError("Parâmetro de conexão longo demais");
  block += tag;
  block += static_cast<char>(value.size());
  block += value;
}

void AddInt(std::string& block, char tag, std::int32_t value) {
  block += tag;
  block += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) block += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

}  // namespace

bool EDatabaseError::LockConflict() const {
  switch (errorCode_) {
    case isc_lock_conflict:
    case isc_deadlock:
    case isc_update_conflict:
    case isc_no_dup:
    case isc_unique_key_violation: return true;
    default: return false;
  }
}

bool FbIsRemoteDatabase(const std::string& database) {
  for (const char* prefix : {"inet://", "inet4://", "inet6://", "wnet://", "xnet://"}) {
    if (database.rfind(prefix, 0) == 0) return true;
  }
  const auto colon = database.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // none, or a drive letter "C:"
  const std::string host = database.substr(0, colon);
  return host[0] != '/' && host[0] != '.' && host.find('\\') == std::string::npos;
}

void FbPrepareClient() {
  PrepararBuscaIcu();
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("FIREBIRD_LOCK")) return;
    struct stat st {};
    if (stat(kDefaultLockDir, &st) != 0 || access(kDefaultLockDir, R_OK | W_OK | X_OK) == 0) return;
    // The shared default belongs to another user: use a private one.
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && access(runtime, W_OK | X_OK) == 0) {
      dir = std::string(runtime) + "/firebird";
    } else {
      dir = std::string(kDefaultLockDir) + "-" + std::to_string(getuid());
    }
    if (PrepararPastaPrivada(dir)) setenv("FIREBIRD_LOCK", dir.c_str(), 1);
  });
}

// ---------------------------------------------------------------------------
// TFbConnection

TFbConnection::~TFbConnection() {
  Close();
  for (TFbQuery* q : queries_) q->connection_ = nullptr;
  for (TFbTransaction* t : transactions_) t->connection_ = nullptr;
}

void TFbConnection::Attach(const TFbConnectionParams& params, bool create, int pageSize) {
  Close();
  FbPrepareClient();
  if (params.Database.empty()) throw EDatabaseError("Banco de dados não informado");
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  if (!params.UserName.empty()) AddClumplet(dpb, isc_dpb_user_name, params.UserName);
  if (!params.Password.empty()) AddClumplet(dpb, isc_dpb_password, params.Password);
  if (!params.CharSet.empty()) AddClumplet(dpb, isc_dpb_lc_ctype, params.CharSet);
  if (params.ForcedWrites >= 0) AddInt(dpb, isc_dpb_force_write, params.ForcedWrites ? 1 : 0);
  if (create) {
    AddInt(dpb, isc_dpb_page_size, pageSize);
    AddInt(dpb, isc_dpb_sql_dialect, kDialect);
    AddClumplet(dpb, isc_dpb_set_db_charset, "UTF8");
  }
  ISC_STATUS_ARRAY status;
  isc_db_handle handle = 0;
  if (create) {
    isc_create_database(status, static_cast<short>(params.Database.size()), params.Database.c_str(),
                        &handle, static_cast<short>(dpb.size()), dpb.data(), 0);
  } else {
    isc_attach_database(status, static_cast<short>(params.Database.size()), params.Database.c_str(),
                        &handle, static_cast<short>(dpb.size()), dpb.data());
  }
  Check(status);
  handle_ = handle;
  params_ = params;
}

void TFbConnection::Open(const TFbConnectionParams& params) { Attach(params, false, 0); }

void TFbConnection::Create(const TFbConnectionParams& params, int pageSize) {
  Attach(params, true, pageSize);
}

void TFbConnection::Close() {
  for (TFbQuery* q : queries_) q->Release();
  for (TFbTransaction* t : transactions_) t->Detach();
  if (handle_) {
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    handle_ = 0;
  }
}

TFbTransaction* TFbConnection::SharedReads() {
  if (!sharedReads_ || !Connected()) return nullptr;
  if (!reads_) reads_ = std::make_unique<TFbTransaction>(*this, 0, true);
  if (!reads_->Active()) reads_->Start();
  return reads_.get();
}

void TFbConnection::Drop() {
  if (!handle_) throw EDatabaseError("Banco de dados não conectado");
  for (TFbQuery* q : queries_) q->Release();
  for (TFbTransaction* t : transactions_) t->Detach();
  ISC_STATUS_ARRAY status;
  isc_drop_database(status, &handle_);
  Check(status);
  handle_ = 0;
}

// ---------------------------------------------------------------------------
// TFbTransaction

TFbTransaction::TFbTransaction(TFbConnection& connection, int lockTimeoutSeconds, bool readOnly)
    : connection_(&connection), lockTimeout_(lockTimeoutSeconds), readOnly_(readOnly) {
  connection.transactions_.insert(this);
}

TFbTransaction::~TFbTransaction() {
  Detach();
  if (connection_) connection_->transactions_.erase(this);
}

void TFbTransaction::Start() {
  if (handle_) throw EDatabaseError("Transação já iniciada");
  if (!connection_ || !connection_->Connected())
    throw EDatabaseError("Banco de dados não conectado");
  std::string tpb;
  tpb += static_cast<char>(isc_tpb_version3);
  tpb += static_cast<char>(readOnly_ ? isc_tpb_read : isc_tpb_write);
  tpb += static_cast<char>(isc_tpb_read_committed);
  tpb += static_cast<char>(isc_tpb_rec_version);
  if (lockTimeout_ > 0) {
    tpb += static_cast<char>(isc_tpb_wait);
    AddInt(tpb, isc_tpb_lock_timeout, lockTimeout_);
  } else {
    tpb += static_cast<char>(isc_tpb_nowait);
  }
  ISC_STATUS_ARRAY status;
  isc_start_transaction(status, &handle_, 1, connection_->Handle(), static_cast<unsigned short>(tpb.size()),
                        tpb.data());
  Check(status);
}

void TFbTransaction::Commit() {
  if (!handle_) throw EDatabaseError("Transação não iniciada");
  ISC_STATUS_ARRAY status;
  isc_commit_transaction(status, &handle_);
  Check(status);
  handle_ = 0;
}

void TFbTransaction::Rollback() {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  isc_rollback_transaction(status, &handle_);
  Check(status);
  handle_ = 0;
}

void TFbTransaction::Detach() {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  isc_rollback_transaction(status, &handle_);
  handle_ = 0;
}

}  // namespace orvik
