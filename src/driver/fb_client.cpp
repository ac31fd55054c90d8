// Firebird client layer over the legacy ISC API of libfbclient: attach/create,
// transactions, XSQLDA binding of named parameters and typed column reads.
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
#include "driver/fb_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "driver/arquivos_privados.h"
#include "fiscal/text.h"
#include "model/conversao.h"

namespace orvik {

namespace {

// Dialect 3 is used for every prepare, describe, execute and fetch, and for databases created
// here.
constexpr unsigned short kDialect = SQL_DIALECT_V6;
constexpr const char* kDefaultLockDir = "/tmp/firebird";
// Powers of ten 10^0..10^18, indexed by the number of decimals of a scaled integer column (minus
// its sqlscale). 10^18 is the largest that fits in int64.
constexpr std::int64_t kPow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

// fb_interpret writes one message per call and advances the vector along the status array,
// returning 0 after the last one. Messages are joined with newlines, and an empty result gets a
// fixed text.
std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  const ISC_STATUS* vector = status;
  char buffer[1024];
  while (fb_interpret(buffer, sizeof buffer, &vector) > 0) {
    if (!text.empty()) text += '\n';
    text += buffer;
  }
  return text.empty() ? "Erro desconhecido do Firebird" : text;
}

// A status vector starts with isc_arg_gds (1) followed by the error code, and a code of 0 means
// success.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void Check(const ISC_STATUS* status) {
  // The second element is the primary error code; it is kept on the exception so LockConflict can
  // classify it.
  if (Failed(status)) throw EDatabaseError(StatusText(status), static_cast<long>(status[1]));
}

// A parameter-block item is the tag, one length byte and the bytes, so a value longer than 255
// cannot be encoded. For example, user "SYSDBA" gives tag, 6, then the six characters.
void AddClumplet(std::string& block, char tag, const std::string& value) {
  if (value.size() > 255) throw EDatabaseError("Parâmetro de conexão longo demais");
  block += tag;
  block += static_cast<char>(value.size());
  block += value;
}

// An integer item is the tag, length 4, then the value least significant byte first. For example,
// 4096 gives 00 10 00 00.
void AddInt(std::string& block, char tag, std::int32_t value) {
  block += tag;
  block += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) block += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

// Integer division truncates toward zero, so the remainder's magnitude is compared with half the
// divisor, which must be positive (kPow10). 125/10 gives q=12, r=5, 10>=10, so 13; -125/10 gives
// -13; 124/10 stays 12.
std::int64_t RoundDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t q = value / divisor;
  std::int64_t r = value % divisor;
  if (2 * (r < 0 ? -r : r) >= divisor) q += value < 0 ? -1 : 1;  // halves away from zero
  return q;
}

// The magnitude is taken unsigned so the most negative int64 negates without overflow. Zeros are
// padded on the left so at least one digit precedes the point: value 5 with 2 decimals goes "5" →
// "005" → "0.05", and -12345 with 4 gives "-1.2345".
std::string FormatScaled(std::int64_t value, int decimals) {
  if (decimals <= 0) return std::to_string(value);
  const bool negative = value < 0;
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, 1, '.');
  return negative ? "-" + digits : digits;
}

DateTime FromIsc(const ISC_DATE* date, const ISC_TIME* time) {
  struct tm parts {};
  // A time without a date is placed on 1899-12-30.
  int year = 1899, month = 12, day = 30, ms = 0;
  if (date) {
    isc_decode_sql_date(date, &parts);
    year = parts.tm_year + 1900;
    month = parts.tm_mon + 1;
    day = parts.tm_mday;
  }
  int hour = 0, minute = 0, second = 0;
  if (time) {
    isc_decode_sql_time(time, &parts);
    hour = parts.tm_hour;
    minute = parts.tm_min;
    second = parts.tm_sec;
    // ISC_TIME counts units of 1/10000 s, so the remainder of ISC_TIME_SECONDS_PRECISION is the
    // fraction of a second in those units. Dividing by 10 turns it into milliseconds: a fraction
    // of 1234 gives 123 ms.
    ms = static_cast<int>((*time % ISC_TIME_SECONDS_PRECISION) / 10);
  }
  return DateTime::Encode(year, month, day, hour, minute, second, ms);
}

// The encode functions take whole seconds only, so the milliseconds are added afterwards at 10
// units each; 250 ms adds 2500.
ISC_TIMESTAMP ToIsc(DateTime value) {
  const DateTimeParts p = value.Decode();
  struct tm parts {};
  parts.tm_year = p.year - 1900;
  parts.tm_mon = p.month - 1;
  parts.tm_mday = p.day;
  parts.tm_hour = p.hour;
  parts.tm_min = p.minute;
  parts.tm_sec = p.second;
  ISC_TIMESTAMP ts{};
  isc_encode_sql_date(&parts, &ts.timestamp_date);
  isc_encode_sql_time(&parts, &ts.timestamp_time);
  ts.timestamp_time += static_cast<ISC_TIME>(p.millisecond) * 10;
  return ts;
}

}  // namespace

// True for lock, deadlock, update-conflict and duplicate or unique-key errors, which all come from
// another transaction touching the same row or key; every other code gives false.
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

// Protocol URLs are remote. Otherwise "host:path" counts as remote when the text before the first
// colon has at least two characters and does not start with '/' or '.' or hold a backslash.
// "srv:/data/a.fdb" is remote; "C:\db.fdb", "/data/a.fdb" and "./x:y" are not.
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
  static std::once_flag once;
  // call_once sets the environment at most once per process; Attach calls this before every
  // attachment, so it runs before the first one.
  std::call_once(once, [] {
    if (std::getenv("FIREBIRD_LOCK")) return;
    struct stat st {};
    // Nothing is done when the default directory does not exist yet, since the engine will create
    // it for this user, or when this user can already use it.
    if (stat(kDefaultLockDir, &st) != 0 || access(kDefaultLockDir, R_OK | W_OK | X_OK) == 0) return;
    // The shared default belongs to another user: use a private one.
    std::string dir;
    // XDG_RUNTIME_DIR is used when set, non-empty and writable; otherwise a per-user name is
    // built, so uid 1000 gets "/tmp/firebird-1000".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && access(runtime, W_OK | X_OK) == 0) {
      dir = std::string(runtime) + "/firebird";
    } else {
      dir = std::string(kDefaultLockDir) + "-" + std::to_string(getuid());
    }
    // When PrepararPastaPrivada reports failure the variable stays unset, and the engine keeps the
    // default directory.
    if (PrepararPastaPrivada(dir)) setenv("FIREBIRD_LOCK", dir.c_str(), 1);
  });
}

// ---------------------------------------------------------------------------
// TFbConnection

TFbConnection::~TFbConnection() {
  Close();
  // Close has already released them; clearing their back-pointers lets queries and transactions
  // that outlive the connection skip it in their own destructors.
  for (TFbQuery* q : queries_) q->connection_ = nullptr;
  for (TFbTransaction* t : transactions_) t->connection_ = nullptr;
}

void TFbConnection::Attach(const TFbConnectionParams& params, bool create, int pageSize) {
  // Any previous attachment is closed first, so a failed Attach leaves the object disconnected.
  Close();
  FbPrepareClient();
  if (params.Database.empty()) throw EDatabaseError("Banco de dados não informado");
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  if (!params.UserName.empty()) AddClumplet(dpb, isc_dpb_user_name, params.UserName);
  if (!params.Password.empty()) AddClumplet(dpb, isc_dpb_password, params.Password);
  if (!params.CharSet.empty()) AddClumplet(dpb, isc_dpb_lc_ctype, params.CharSet);
  // A negative ForcedWrites leaves the database's setting unchanged; 0 and positive values turn it
  // off and on.
  if (params.ForcedWrites >= 0) AddInt(dpb, isc_dpb_force_write, params.ForcedWrites ? 1 : 0);
  // Page size, dialect and the UTF8 default character set are only valid when creating the
  // database.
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
  // Check throws before handle_ and params_ are set, so a failed attach or create leaves both as
  // they were after Close.
  Check(status);
  handle_ = handle;
  params_ = params;
}

void TFbConnection::Open(const TFbConnectionParams& params) { Attach(params, false, 0); }

void TFbConnection::Create(const TFbConnectionParams& params, int pageSize) {
  Attach(params, true, pageSize);
}

void TFbConnection::Close() {
  // An open query's release commits its own transaction, while the transactions given to queries
  // are rolled back by Detach. Errors from the detach itself are ignored.
  for (TFbQuery* q : queries_) q->Release();
  for (TFbTransaction* t : transactions_) t->Detach();
  if (handle_) {
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    handle_ = 0;
  }
}

// Unlike Close, the drop status is checked, and handle_ is cleared only when the drop succeeded.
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

TFbTransaction::TFbTransaction(TFbConnection& connection, int lockTimeoutSeconds)
    : connection_(&connection), lockTimeout_(lockTimeoutSeconds) {
  connection.transactions_.insert(this);
}

TFbTransaction::~TFbTransaction() {
  // A transaction destroyed without Commit is rolled back, discarding its work.
  Detach();
  if (connection_) connection_->transactions_.erase(this);
}

// Read committed with record versions lets reads see the latest committed version without waiting.
// With a positive timeout a conflicting write waits up to that many seconds; with 0 it fails at
// once.
void TFbTransaction::Start() {
  if (handle_) throw EDatabaseError("Transação já iniciada");
  if (!connection_ || !connection_->Connected())
    throw EDatabaseError("Banco de dados não conectado");
  std::string tpb;
  tpb += static_cast<char>(isc_tpb_version3);
  tpb += static_cast<char>(isc_tpb_write);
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

// handle_ is cleared only on success, so after a failed commit the transaction is still active and
// Detach can roll it back, as EndWork does.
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

// Like Rollback, but the status is ignored and the handle always cleared, so it can run in
// destructors and cleanup without throwing.
void TFbTransaction::Detach() {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  isc_rollback_transaction(status, &handle_);
  handle_ = 0;
}

// ---------------------------------------------------------------------------
// TFbParam

void TFbParam::AsInteger(std::int64_t value) {
  int_ = value;
  Set(TKind::Integer);
}
void TFbParam::AsCurrency(Currency value) {
  // The raw value carries four implied decimals, as ToText and BindParams (scale -4) read it; 12.5
  // is stored as 125000.
  int_ = value.Raw();
  Set(TKind::Currency);
}
void TFbParam::AsDouble(double value) {
  double_ = value;
  Set(TKind::Double);
}
void TFbParam::AsString(std::string value) {
  text_ = std::move(value);
  Set(TKind::Text);
}
void TFbParam::AsDateTime(DateTime value) {
  double_ = value.Value();
  Set(TKind::DateTime);
}
void TFbParam::AsDate(DateTime value) {
  // The time part is dropped, so the bound value is the date at midnight.
  double_ = value.DateOnly().Value();
  Set(TKind::Date);
}
void TFbParam::AsBoolean(bool value) {
  int_ = value ? 1 : 0;
  Set(TKind::Boolean);
}
// Shares text_ with AsString; only the recorded kind differs.
void TFbParam::AsBlob(std::string bytes) {
  text_ = std::move(bytes);
  Set(TKind::Blob);
}

// BindParams writes this text into blob columns, so any kind can be stored in a blob. Currency
// keeps four decimals (raw 125000 gives "12.5000"), and dates drop milliseconds.
std::string TFbParam::ToText() const {
  char buffer[64];
  switch (kind_) {
    case TKind::Null: return {};
    case TKind::Integer: return std::to_string(int_);
    case TKind::Boolean: return int_ ? "True" : "False";
    case TKind::Currency: return FormatScaled(int_, 4);
    case TKind::Double: std::snprintf(buffer, sizeof buffer, "%.15g", double_); return buffer;
    case TKind::Text:
    case TKind::Blob: return text_;
    case TKind::DateTime:
    case TKind::Date: {
      const DateTimeParts p = DateTime(double_).Decode();
      if (kind_ == TKind::Date)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
      else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
      return buffer;
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// XSQLDA storage

struct TFbQuery::TSqlda {
  // Allocated in max_align_t units so the XSQLDA is suitably aligned; XSQLDA_LENGTH(n) bytes hold
  // the header and n variables.
  std::unique_ptr<std::max_align_t[]> raw;
  XSQLDA* da = nullptr;
  // BindParams overwrites each sqlvar on every bind, so the server's own descriptions are kept
  // here and restored first each time.
  std::vector<XSQLVAR> described;         // input: the types the server asked for
  std::vector<std::vector<char>> data;    // one buffer per variable
  std::vector<short> ind;

  explicit TSqlda(int n) { Resize(n); }
  // Any previous content is discarded. sqln is the capacity, and the server writes the actual
  // count into sqld.
  void Resize(int n) {
    const std::size_t bytes = XSQLDA_LENGTH(n);
    raw.reset(new std::max_align_t[(bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
    std::memset(raw.get(), 0, bytes);
    da = reinterpret_cast<XSQLDA*>(raw.get());
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
  }
  // Output: a buffer for every column as described, always with a null indicator.
  void AllocateOutput() {
    data.assign(da->sqld, {});
    ind.assign(da->sqld, 0);
    for (int i = 0; i < da->sqld; ++i) {
      XSQLVAR& v = da->sqlvar[i];
      const short type = v.sqltype & ~1;
      // VARYING values carry a 2-byte length prefix before the text.
      std::size_t size = static_cast<std::size_t>(v.sqllen) + (type == SQL_VARYING ? 2 : 0);
      // At least 8 bytes, so fixed-size reads of numbers, dates and blob ids never run past a
      // short buffer.
      data[i].assign(std::max<std::size_t>(size, 8), 0);
      v.sqldata = data[i].data();
      // Setting bit 1 gives every column a null indicator, including NOT NULL ones.
      v.sqltype = static_cast<ISC_SHORT>(type | 1);
      v.sqlind = &ind[i];
    }
  }
  // Only the sizes are fixed here; BindParams fills the buffers and indicators for each execution.
  void KeepInput() {
    described.assign(da->sqlvar, da->sqlvar + da->sqld);
    data.assign(da->sqld, {});
    ind.assign(da->sqld, 0);
  }
};

// ---------------------------------------------------------------------------
// TFbField

bool TFbField::IsNull() const { return !query_->open_ || query_->eof_ || *var_->sqlind < 0; }

// The stored integer before its scale is applied, copied out with memcpy to avoid unaligned reads;
// non-integer types give 0.
std::int64_t TFbField::ScaledValue() const {
  switch (SqlType()) {
    case SQL_SHORT: { std::int16_t v; std::memcpy(&v, var_->sqldata, 2); return v; }
    case SQL_LONG: { std::int32_t v; std::memcpy(&v, var_->sqldata, 4); return v; }
    case SQL_INT64: { std::int64_t v; std::memcpy(&v, var_->sqldata, 8); return v; }
    default: return 0;
  }
}

// Always throws, which is why the default branches of the readers below return nothing after
// calling it.
void TFbField::CannotConvert(const char* to) const {
  throw EDatabaseError("Não é possível ler o campo '" + name_ + "' como " + to);
}

// CHAR values arrive padded with spaces to the declared length, so trimming drops the padding,
// except for character set 1 (OCTETS), whose trailing bytes are data. Scaled integers are
// formatted with their decimals: 1234 at scale -2 gives "12.34".
std::string TFbField::RawText(bool trim) const {
  if (IsNull()) return {};
  char buffer[64];
  switch (SqlType()) {
    case SQL_TEXT: {
      std::string text(var_->sqldata, static_cast<std::size_t>(var_->sqllen));
      const bool octets = (var_->sqlsubtype & 0xFF) == 1;
      // For an all-blank value find_last_not_of gives npos, and npos+1 wraps to 0, so the text
      // becomes empty.
      if (trim && !octets) text.erase(text.find_last_not_of(' ') + 1);
      return text;
    }
    case SQL_VARYING: {
      std::uint16_t length;
      std::memcpy(&length, var_->sqldata, 2);
      return std::string(var_->sqldata + 2, length);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return FormatScaled(ScaledValue(), -var_->sqlscale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: std::snprintf(buffer, sizeof buffer, "%.15g", AsDouble()); return buffer;
    case SQL_BOOLEAN: return AsBoolean() ? "True" : "False";
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
      const DateTimeParts p = AsDateTime().Decode();
      if (SqlType() == SQL_TYPE_DATE)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
      else if (SqlType() == SQL_TYPE_TIME)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", p.hour, p.minute, p.second);
      else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
      return buffer;
    }
    case SQL_BLOB: return AsBlob();
    default: CannotConvert("texto");
  }
}

std::string TFbField::AsString() const { return RawText(true); }

// Null gives 0. Scaled integers round half away from zero: 12.50 stored as 1250 at scale -2 gives
// RoundDiv(1250,100) = 13. Text must be one whole integer after trimming, so "12a" throws.
std::int64_t TFbField::AsLargeInt() const {
  if (IsNull()) return 0;
  switch (SqlType()) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      const int decimals = -var_->sqlscale;
      return decimals > 0 ? RoundDiv(ScaledValue(), kPow10[decimals]) : ScaledValue();
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return std::llround(AsDouble());
    case SQL_BOOLEAN: return AsBoolean() ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING: {
      const std::string text = TrimText(RawText(true));
      std::int64_t value = 0;
      // from_chars rejects a leading '+', so it is skipped; a lone "+" is not skipped and fails to
      // parse.
      const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
      auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
      return value;
    }
    default: CannotConvert("inteiro");
  }
}

// Values outside 32-bit range throw instead of being truncated; a bigint of 3000000000 raises
// EConvertError.
int TFbField::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError("'" + std::to_string(value) + "' is not a valid integer value");
  return static_cast<int>(value);
}

// Currency holds four implied decimals. Columns with more round: 1234567 at scale -6 gives
// RoundDiv(1234567,100) = 12346, so 1.2346. Columns with fewer multiply with an overflow check:
// 1250 at scale -2 gives 125000.
Currency TFbField::AsCurrency() const {
  if (IsNull()) return Currency();
  switch (SqlType()) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      const int decimals = -var_->sqlscale;
      const std::int64_t v = ScaledValue();
      if (decimals > 4) return Currency::FromRaw(RoundDiv(v, kPow10[decimals - 4]));
      std::int64_t raw;
      if (__builtin_mul_overflow(v, kPow10[4 - decimals], &raw))
        throw EConvertError("Valor fora da faixa de Currency no campo '" + name_ + "'");
      return Currency::FromRaw(raw);
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Currency(AsDouble());
    case SQL_TEXT:
    case SQL_VARYING: {
      const std::string text = TrimText(RawText(true));
      Currency value;
      if (!TextToCurrency(text, value))
        throw EConvertError("'" + text + "' is not a valid floating point value");
      return value;
    }
    default: CannotConvert("Currency");
  }
}

// Scaled integers are divided by their power of ten, so 1250 at scale -2 gives 12.5. Text is
// parsed with from_chars, which expects '.' as the decimal point regardless of locale.
double TFbField::AsDouble() const {
  if (IsNull()) return 0.0;
  switch (SqlType()) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      const int decimals = -var_->sqlscale;
      return decimals > 0 ? static_cast<double>(ScaledValue()) / static_cast<double>(kPow10[decimals])
                          : static_cast<double>(ScaledValue());
    }
    case SQL_FLOAT: { float v; std::memcpy(&v, var_->sqldata, 4); return v; }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double v; std::memcpy(&v, var_->sqldata, 8); return v; }
    case SQL_TEXT:
    case SQL_VARYING: {
      const std::string text = TrimText(RawText(true));
      double value = 0.0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid floating point value");
      return value;
    }
    default: CannotConvert("número");
  }
}

// A DATE gives midnight of that day, and a TIME gives that time on 1899-12-30 through FromIsc.
// Text columns are not parsed and throw.
DateTime TFbField::AsDateTime() const {
  if (IsNull()) return DateTime();
  switch (SqlType()) {
    case SQL_TYPE_DATE: return FromIsc(reinterpret_cast<const ISC_DATE*>(var_->sqldata), nullptr);
    case SQL_TYPE_TIME: return FromIsc(nullptr, reinterpret_cast<const ISC_TIME*>(var_->sqldata));
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, var_->sqldata, sizeof ts);
      return FromIsc(&ts.timestamp_date, &ts.timestamp_time);
    }
    default: CannotConvert("data");
  }
}

// Integer columns are true when non-zero; text and other types throw.
bool TFbField::AsBoolean() const {
  if (IsNull()) return false;
  switch (SqlType()) {
    case SQL_BOOLEAN: return *reinterpret_cast<const unsigned char*>(var_->sqldata) != 0;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return ScaledValue() != 0;
    default: CannotConvert("lógico");
  }
}

// Non-blob columns give their untrimmed text. A blob is read through the query's transaction, so
// that transaction must still be active while the query is open.
std::string TFbField::AsBlob() const {
  if (IsNull()) return {};
  if (SqlType() != SQL_BLOB) return RawText(false);
  ISC_QUAD id;
  std::memcpy(&id, var_->sqldata, sizeof id);
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  isc_open_blob2(status, query_->connection_->Handle(), query_->TrHandle(), &blob, &id, 0, nullptr);
  Check(status);
  // Closes the blob handle on every exit, including when Check throws in the loop.
  struct Closer {
    isc_blob_handle* h;
    ~Closer() {
      ISC_STATUS_ARRAY s;
      if (*h) isc_close_blob(s, h);
    }
  } closer{&blob};
  std::string bytes;
  char segment[32768];
  for (;;) {
    unsigned short length = 0;
    const ISC_STATUS rc = isc_get_segment(status, &blob, &length, sizeof segment, segment);
    if (rc == isc_segstr_eof) break;
    // isc_segment means the segment was larger than the buffer; the part read is appended and the
    // loop continues with the rest.
    if (rc != 0 && rc != isc_segment) Check(status);
    bytes.append(segment, length);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// TFbQuery

TFbQuery::TFbQuery(TFbConnection& connection)
    : connection_(&connection), own_(std::make_unique<TFbTransaction>(connection)) {
  // This query owns its transaction: Close and ExecSQL commit it through EndWork, and a failure
  // rolls it back.
  transaction_ = own_.get();
  connection.queries_.insert(this);
}

// With a transaction given by the caller, EndWork never commits or rolls it back, so the caller
// must call Commit.
TFbQuery::TFbQuery(TFbConnection& connection, TFbTransaction& transaction)
    : connection_(&connection), transaction_(&transaction) {
  connection.queries_.insert(this);
}

TFbQuery::~TFbQuery() {
  Release();
  if (connection_) connection_->queries_.erase(this);
}

// The lines are joined with newlines, so a "--" comment ends at the end of its line. For example,
// {"select 1", "from x"} gives "select 1\nfrom x".
void TFbQuery::SetSQL(std::initializer_list<std::string_view> lines) {
  std::string sql;
  for (std::string_view line : lines) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  SetSQL(std::move(sql));
}

// The current SQL is parsed again; with the check off, ':' and '?' are passed through untouched
// and the query has no parameters.
void TFbQuery::SetParamCheck(bool on) {
  paramCheck_ = on;
  SetSQL(sql_);
}

// Each :name or '?' becomes a '?' in preparedSql_, and positions_ maps each '?' to its entry in
// params_. "a = :p and b = :P or c = ?" gives params {p, ""} and positions {0, 0, 1}, so one value
// for p fills both places.
void TFbQuery::SetSQL(std::string sql) {
  Unprepare();
  sql_ = std::move(sql);
  std::vector<std::unique_ptr<TFbParam>> previous = std::move(params_);
  params_.clear();
  positions_.clear();
  preparedSql_.clear();
  preparedSql_.reserve(sql_.size());
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  const std::size_t n = sql_.size();
  for (std::size_t i = 0; i < n;) {
    const char c = sql_[i];
    // An unterminated quote runs to the end of the text. Doubled quotes inside a literal parse as
    // two adjacent literals, which copies the same characters.
    if (c == '\'' || c == '"') {  // literal or quoted identifier, copied whole
      const std::size_t end = sql_.find(c, i + 1);
      const std::size_t stop = end == std::string::npos ? n : end + 1;
      preparedSql_.append(sql_, i, stop - i);
      i = stop;
    } else if (c == '-' && i + 1 < n && sql_[i + 1] == '-') {
      const std::size_t end = sql_.find('\n', i);
      const std::size_t stop = end == std::string::npos ? n : end;
      preparedSql_.append(sql_, i, stop - i);
      i = stop;
    } else if (c == '/' && i + 1 < n && sql_[i + 1] == '*') {
      const std::size_t end = sql_.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      preparedSql_.append(sql_, i, stop - i);
      i = stop;
    } else if (paramCheck_ && c == ':' && i + 1 < n &&
               (std::isalpha(static_cast<unsigned char>(sql_[i + 1])) || sql_[i + 1] == '_')) {
      std::size_t j = i + 1;
      while (j < n && isNameChar(sql_[j])) ++j;
      const std::string name = sql_.substr(i + 1, j - i - 1);
      std::size_t index = 0;
      while (index < params_.size() && !SameCodeText(params_[index]->Name(), name)) ++index;
      if (index == params_.size()) params_.push_back(std::make_unique<TFbParam>(name));
      positions_.push_back(index);
      preparedSql_ += '?';
      i = j;
    } else if (paramCheck_ && c == '?') {
      params_.push_back(std::make_unique<TFbParam>(std::string()));
      positions_.push_back(params_.size() - 1);
      preparedSql_ += '?';
      ++i;
    } else {
      preparedSql_ += c;
      ++i;
    }
  }
  // The same SQL set again keeps the values already bound.
  if (previous.size() == params_.size()) {
    bool same = true;
    for (std::size_t i = 0; i < previous.size() && same; ++i)
      same = previous[i]->Name() == params_[i]->Name();
    if (same) params_ = std::move(previous);
  }
}

TFbParam& TFbQuery::ParamByName(std::string_view name) {
  for (auto& p : params_) {
    if (SameCodeText(p->Name(), name)) return *p;
  }
  throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

// The index follows the distinct parameters in order of first appearance, not the positions of the
// '?' marks.
TFbParam& TFbQuery::Params(std::size_t index) {
  if (index >= params_.size())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *params_[index];
}

// Fields exist only after Prepare, which Open and ExecSQL run; before that any index throws.
TFbField& TFbQuery::Fields(std::size_t index) {
  if (index >= fields_.size())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return fields_[index];
}

// Matches the alias when the column has one, otherwise the column name, as Prepare named it;
// nullptr when none matches.
TFbField* TFbQuery::FindField(std::string_view name) {
  for (auto& f : fields_) {
    if (SameCodeText(f.Name(), name)) return &f;
  }
  return nullptr;
}

TFbField& TFbQuery::FieldByName(std::string_view name) {
  if (TFbField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

isc_tr_handle* TFbQuery::TrHandle() { return transaction_->Handle(); }

void TFbQuery::BeginWork() {
  if (!connection_ || !connection_->Connected()) throw EDatabaseError("Banco de dados não conectado");
  // A transaction given by the caller that is already started is used as it is.
  if (!transaction_->Active()) transaction_->Start();
}

void TFbQuery::EndWork(bool commit) {
  // Only the query's own transaction is ended. A failed commit is rolled back before rethrowing,
  // so the transaction is not left open.
  if (transaction_ != own_.get() || !transaction_->Active()) return;
  if (!commit) {
    transaction_->Detach();
    return;
  }
  try {
    transaction_->Commit();
  } catch (...) {
    transaction_->Detach();
    throw;
  }
}

void TFbQuery::Prepare() {
  if (prepared_) return;
  ISC_STATUS_ARRAY status;
  if (!stmt_) {
    isc_dsql_allocate_statement(status, connection_->Handle(), &stmt_);
    Check(status);
  }
  // Room for 20 columns first; a statement with more is described again after resizing.
  out_ = std::make_unique<TSqlda>(20);
  isc_dsql_prepare(status, TrHandle(), &stmt_, 0, preparedSql_.c_str(), kDialect, out_->da);
  Check(status);
  if (out_->da->sqld > out_->da->sqln) {
    out_->Resize(out_->da->sqld);
    isc_dsql_describe(status, &stmt_, kDialect, out_->da);
    Check(status);
  }
  out_->AllocateOutput();

  in_ = std::make_unique<TSqlda>(std::max<int>(1, static_cast<int>(positions_.size())));
  isc_dsql_describe_bind(status, &stmt_, kDialect, in_->da);
  Check(status);
  if (in_->da->sqld > in_->da->sqln) {
    in_->Resize(in_->da->sqld);
    isc_dsql_describe_bind(status, &stmt_, kDialect, in_->da);
    Check(status);
  }
  // Catches SQL whose placeholders were not parsed. For example, with the parameter check off,
  // positions_ is empty while the server still counts the '?' marks, and this throws.
  if (static_cast<std::size_t>(in_->da->sqld) != positions_.size())
    throw EDatabaseError("O comando tem " + std::to_string(in_->da->sqld) + " parâmetros e " +
                         std::to_string(positions_.size()) + " foram informados");
  in_->KeepInput();

  const char items[] = {isc_info_sql_stmt_type};
  char info[16] = {};
  // The reply is the item byte, a 2-byte little-endian length and the value. The statement type
  // chooses between cursor, single row and plain execution in Execute.
  isc_dsql_sql_info(status, &stmt_, sizeof items, items, sizeof info, info);
  Check(status);
  if (info[0] == isc_info_sql_stmt_type) {
    const short length = static_cast<short>(isc_vax_integer(info + 1, 2));
    stmtType_ = static_cast<int>(isc_vax_integer(info + 3, length));
  }

  fields_.clear();
  for (int i = 0; i < out_->da->sqld; ++i) {
    XSQLVAR& v = out_->da->sqlvar[i];
    std::string name = v.aliasname_length ? std::string(v.aliasname, v.aliasname_length)
                                          : std::string(v.sqlname, v.sqlname_length);
    // Each field points into out_'s sqlvar array, which stays valid until Unprepare resets out_
    // and clears fields_ with it.
    fields_.push_back(TFbField(*this, &v, std::move(name)));
  }
  prepared_ = true;
}

void TFbQuery::Unprepare() {
  CloseCursor();
  // An open query's own transaction is committed, or rolled back if the commit fails, before the
  // statement is freed. So SetSQL on an open query ends its reads.
  if (open_) {
    open_ = false;
    eof_ = true;
    try {
      EndWork(true);
    } catch (const Exception&) {
      EndWork(false);
    }
  }
  if (stmt_) {
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &stmt_, DSQL_drop);
    stmt_ = 0;
  }
  prepared_ = false;
  stmtType_ = 0;
  fields_.clear();
  in_.reset();
  out_.reset();
}

void TFbQuery::Release() {
  Unprepare();
  // Also rolls back the own transaction if it is still active; the connection's Close and the
  // destructor rely on this.
  if (own_) own_->Detach();
}

// For each '?' the server's description is restored, then the type is replaced with one matching
// the value's kind so the server does the conversion. Integers go as INT64 (one byte for BOOLEAN
// columns), Currency as INT64 with scale -4, and text as CHAR of its exact length.
void TFbQuery::BindParams() {
  ISC_STATUS_ARRAY status;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    XSQLVAR& v = in_->da->sqlvar[i];
    const XSQLVAR& d = in_->described[i];
    const short dtype = d.sqltype & ~1;
    const TFbParam& p = *params_[positions_[i]];
    std::vector<char>& buffer = in_->data[i];
    short& ind = in_->ind[i];
    v = d;
    // Without this, a NUMERIC column's described scale would apply to the bound INT64. With it,
    // integer 5 sent to NUMERIC(9,2) arrives as 5 at scale 0 and the server stores 5.00, not 0.05.
    v.sqlscale = 0;
    ind = 0;
    const auto put = [&](short type, const void* bytes, std::size_t size) {
      buffer.assign(std::max<std::size_t>(size, 8), 0);
      std::memcpy(buffer.data(), bytes, size);
      v.sqltype = static_cast<ISC_SHORT>(type | 1);
      v.sqllen = static_cast<ISC_SHORT>(size);
    };
    if (p.IsNull()) {
      buffer.assign(static_cast<std::size_t>(d.sqllen) + 8, 0);
      v.sqltype = static_cast<ISC_SHORT>(dtype | 1);
      v.sqlscale = d.sqlscale;
      // A null keeps the server's own type and scale and is marked only by the indicator.
      ind = -1;
    } else if (dtype == SQL_BLOB) {
      const std::string bytes = p.ToText();
      ISC_QUAD id{};
      isc_blob_handle blob = 0;
      isc_create_blob2(status, connection_->Handle(), TrHandle(), &blob, &id, 0, nullptr);
      Check(status);
      // The value is written to a new blob in segments of at most 32000 bytes, since a segment
      // length is an unsigned short, and the blob id is bound in its place.
      for (std::size_t at = 0; at < bytes.size(); at += 32000) {
        const auto length = static_cast<unsigned short>(std::min<std::size_t>(32000, bytes.size() - at));
        isc_put_segment(status, &blob, length, bytes.data() + at);
        if (Failed(status)) {
          ISC_STATUS_ARRAY ignored;
          isc_cancel_blob(ignored, &blob);
          Check(status);
        }
      }
      isc_close_blob(status, &blob);
      Check(status);
      put(SQL_BLOB, &id, sizeof id);
    } else {
      switch (p.Kind()) {
        case TFbParam::TKind::Integer:
        case TFbParam::TKind::Boolean:
          if (dtype == SQL_BOOLEAN) {
            const unsigned char b = p.IntegerValue() != 0;
            put(SQL_BOOLEAN, &b, 1);
          } else {
            const std::int64_t value = p.IntegerValue();
            put(SQL_INT64, &value, 8);
          }
          break;
        case TFbParam::TKind::Currency: {
          const std::int64_t raw = p.CurrencyValue().Raw();
          put(SQL_INT64, &raw, 8);
          v.sqlscale = -4;
          break;
        }
        case TFbParam::TKind::Double: {
          const double value = p.DoubleValue();
          put(SQL_DOUBLE, &value, 8);
          break;
        }
        case TFbParam::TKind::DateTime:
        case TFbParam::TKind::Date: {
          const ISC_TIMESTAMP ts = ToIsc(p.DateTimeValue());
          // Date kinds and DATE columns get only the date part, and TIME columns only the time
          // part; anything else is bound as a full timestamp.
          if (p.Kind() == TFbParam::TKind::Date || dtype == SQL_TYPE_DATE) {
            put(SQL_TYPE_DATE, &ts.timestamp_date, sizeof ts.timestamp_date);
          } else if (dtype == SQL_TYPE_TIME) {
            put(SQL_TYPE_TIME, &ts.timestamp_time, sizeof ts.timestamp_time);
          } else {
            put(SQL_TIMESTAMP, &ts, sizeof ts);
          }
          break;
        }
        case TFbParam::TKind::Text:
        case TFbParam::TKind::Blob: {
          const std::string& text = p.TextValue();
          // sqllen is a short, so one text value can be at most 32767 bytes.
          if (text.size() > 32767)
            throw EDatabaseError("Texto longo demais para o parâmetro '" + p.Name() + "'");
          buffer.assign(std::max<std::size_t>(text.size(), 8), 0);
          std::memcpy(buffer.data(), text.data(), text.size());
          v.sqltype = SQL_TEXT | 1;
          v.sqllen = static_cast<ISC_SHORT>(text.size());
          if (dtype != SQL_TEXT && dtype != SQL_VARYING) v.sqlsubtype = 0;
          break;
        }
        case TFbParam::TKind::Null: break;
      }
    }
    v.sqldata = buffer.data();
    v.sqlind = &ind;
  }
}

void TFbQuery::Execute() {
  ISC_STATUS_ARRAY status;
  BindParams();
  XSQLDA* in = positions_.empty() ? nullptr : in_->da;
  cursor_ = false;
  singleton_ = false;
  // Selects open a cursor. Other statements with output columns return their single row straight
  // into out_ through execute2, and the rest simply run. A statement without parameters gets a
  // null input descriptor.
  if (stmtType_ == isc_info_sql_stmt_select || stmtType_ == isc_info_sql_stmt_select_for_upd) {
    isc_dsql_execute(status, TrHandle(), &stmt_, kDialect, in);
    Check(status);
    cursor_ = true;
  } else if (out_->da->sqld > 0) {
    isc_dsql_execute2(status, TrHandle(), &stmt_, kDialect, in, out_->da);
    Check(status);
    singleton_ = true;
  } else {
    isc_dsql_execute(status, TrHandle(), &stmt_, kDialect, in);
    Check(status);
  }
}

bool TFbQuery::Fetch() {
  ISC_STATUS_ARRAY status;
  const ISC_STATUS rc = isc_dsql_fetch(status, &stmt_, kDialect, out_->da);
  // 100 is the end-of-cursor code; each row fetched is counted.
  if (rc == 100) return false;
  Check(status);
  ++rowCount_;
  return true;
}

// DSQL_close ends only the cursor and keeps the statement prepared. The status is ignored so this
// can run during cleanup.
void TFbQuery::CloseCursor() noexcept {
  if (cursor_ && stmt_) {
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &stmt_, DSQL_close);
  }
  cursor_ = false;
}

void TFbQuery::Open() {
  // Closing the previous result commits the own transaction first. The statement stays prepared,
  // so opening again with new values reuses it. The first row is fetched here so Eof is right at
  // once.
  Close();
  if (!connection_) throw EDatabaseError("Banco de dados não conectado");
  BeginWork();
  try {
    Prepare();
    Execute();
    rowCount_ = 0;
    open_ = true;
    if (cursor_) {
      eof_ = !Fetch();
    } else {
      // A single-row result is already in out_: Eof is false until Next, which then ends it.
      eof_ = !singleton_;
      rowCount_ = singleton_ ? 1 : 0;
    }
  } catch (...) {
    CloseCursor();
    open_ = false;
    eof_ = true;
    // On failure the own transaction is rolled back, so nothing from the failed run is committed.
    EndWork(false);
    throw;
  }
}

void TFbQuery::Next() {
  if (!open_ || eof_) return;
  if (cursor_) {
    eof_ = !Fetch();
  } else {
    eof_ = true;
  }
}

void TFbQuery::Close() {
  if (!open_) return;
  CloseCursor();
  open_ = false;
  eof_ = true;
  EndWork(true);
}

// The reply holds the item, a 2-byte total length, then sub-items each with a tag, a 2-byte length
// and a count. Insert, update and delete counts are summed and the select count is left out, so an
// update of 3 rows gives 3.
std::int64_t TFbQuery::RowsAffected() {
  const char items[] = {isc_info_sql_records};
  char info[128] = {};
  ISC_STATUS_ARRAY status;
  isc_dsql_sql_info(status, &stmt_, sizeof items, items, sizeof info, info);
  Check(status);
  if (info[0] != isc_info_sql_records) return 0;
  std::int64_t rows = 0;
  // Skips the item byte and the 2-byte total length.
  const char* p = info + 3;
  const char* end = info + sizeof info;
  while (p < end && *p != isc_info_end) {
    const char item = *p++;
    const short length = static_cast<short>(isc_vax_integer(p, 2));
    p += 2;
    const std::int64_t count = isc_vax_integer(p, length);
    p += length;
    if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
        item == isc_info_req_delete_count)
      rows += count;
  }
  return rows;
}

// Takes the same path as Open, but closes any cursor, reads the row count, then commits the own
// transaction. With a transaction given by the caller nothing is committed here, and on failure
// only an own transaction is rolled back.
std::int64_t TFbQuery::ExecSQL() {
  Close();
  if (!connection_) throw EDatabaseError("Banco de dados não conectado");
  BeginWork();
  try {
    Prepare();
    Execute();
    CloseCursor();
    const std::int64_t rows = RowsAffected();
    EndWork(true);
    return rows;
  } catch (...) {
    CloseCursor();
    EndWork(false);
    throw;
  }
}

}  // namespace orvik
