// Statements of the Firebird client layer: named parameters in the SQL text,
// XSQLDA binding, execution, cursors and the rows affected. Used by the settings
// loaders, the sale mapping, the write-back and the database tool.
#include "driver/fb_client.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "driver/fb_conversoes.h"
#include "model/conversao.h"

namespace orvik {

using namespace fb;

namespace {

// Writes bytes to a new blob of the transaction, in segments; returns its id.
ISC_QUAD WriteBlob(isc_db_handle* database, isc_tr_handle* transaction, const std::string& bytes) {
  ISC_STATUS_ARRAY status;
  ISC_QUAD id{};
  isc_blob_handle blob = 0;
  isc_create_blob2(status, database, transaction, &blob, &id, 0, nullptr);
  Check(status);
  // Segments are at most 32000 bytes, so each length fits the unsigned short that isc_put_segment
  // takes; for example, 70000 bytes go out as 32000, 32000 and 6000. An empty string writes no
  // segment, but the blob is still created and closed, and its id is returned.
  for (std::size_t at = 0; at < bytes.size(); at += 32000) {
    const auto length = static_cast<unsigned short>(std::min<std::size_t>(32000, bytes.size() - at));
    isc_put_segment(status, &blob, length, bytes.data() + at);
    // The cancel uses its own status array, so the error that Check throws is the one from the
    // failed segment and not the one from the cancel.
    if (Failed(status)) {
      ISC_STATUS_ARRAY ignored;
      isc_cancel_blob(ignored, &blob);
      Check(status);
    }
  }
  isc_close_blob(status, &blob);
  Check(status);
  return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// XSQLDA storage

struct TFbQuery::TSqlda {
  // Holds the variable-length XSQLDA in max_align_t units so the cast to XSQLDA is aligned. da
  // points into this storage, and each Resize replaces it.
  std::unique_ptr<std::max_align_t[]> raw;
  XSQLDA* da = nullptr;
  std::vector<XSQLVAR> described;         // input: the types the server asked for
  std::vector<std::vector<char>> data;    // one buffer per variable
  // One null indicator per variable. sqlind pointers into this vector are taken only after it has
  // been filled.
  std::vector<short> ind;

  explicit TSqlda(int n) { Resize(n); }
  // Throws away the old descriptor and zeroes a new one with room for n variables. The server then
  // fills in sqld, which can be larger than sqln; when it is, the caller resizes and describes
  // again.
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
      // VARYING columns get two extra bytes for the length prefix in front of the characters.
      // Every buffer has at least 8 bytes, so a SMALLINT with sqllen 2 still gets 8.
      std::size_t size = static_cast<std::size_t>(v.sqllen) + (type == SQL_VARYING ? 2 : 0);
      data[i].assign(std::max<std::size_t>(size, 8), 0);
      v.sqldata = data[i].data();
      // Setting the low bit tells the client library that sqlind is present, so a NULL column is
      // reported through ind.
      v.sqltype = static_cast<ISC_SHORT>(type | 1);
      v.sqlind = &ind[i];
    }
  }
  // Keeps a copy of the server's described input types, because BindParams overwrites the sqlvar
  // entries. Each Execute can then rebind from the original request.
  void KeepInput() {
    described.assign(da->sqlvar, da->sqlvar + da->sqld);
    data.assign(da->sqld, {});
    ind.assign(da->sqld, 0);
  }
};

// ---------------------------------------------------------------------------
// TFbQuery

TFbQuery::TFbQuery(TFbConnection& connection)
    : connection_(&connection), own_(std::make_unique<TFbTransaction>(connection)) {
  // With only a connection, the query owns a private transaction that EndWork commits after each
  // statement. Registering in queries_ lets the connection release this query when it closes or
  // drops.
  transaction_ = own_.get();
  connection.queries_.insert(this);
}

// Here own_ stays empty, so EndWork never commits or rolls back the caller's transaction.
TFbQuery::TFbQuery(TFbConnection& connection, TFbTransaction& transaction)
    : connection_(&connection), transaction_(&transaction) {
  connection.queries_.insert(this);
}

TFbQuery::~TFbQuery() {
  // Release runs before unregistering, while the connection pointer is still usable. connection_
  // is null when the connection was destroyed first.
  Release();
  if (connection_) connection_->queries_.erase(this);
}

// Joins the lines with newlines, so a '--' comment in one line ends at its line break and does not
// swallow the lines after it.
void TFbQuery::SetSQL(std::initializer_list<std::string_view> lines) {
  std::string sql;
  for (std::string_view line : lines) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  SetSQL(std::move(sql));
}

void TFbQuery::SetParamCheck(bool on) {
  paramCheck_ = on;
  // Unprepare comes first so the early return in SetSQL for identical text does not keep the old
  // statement. sql_ is copied because SetSQL assigns into sql_ itself.
  Unprepare();
  SetSQL(std::string(sql_));
}

void TFbQuery::SetSQL(std::string sql) {
  // The same text again (a query per item) keeps the statement prepared.
  if (prepared_ && sql == sql_) {
    // Close ends any open result but keeps stmt_ and the values already bound.
    Close();
    return;
  }
  Unprepare();
  sql_ = std::move(sql);
  // The old parameters are set aside so their values can be restored below when the names match.
  std::vector<std::unique_ptr<TFbParam>> previous = std::move(params_);
  params_.clear();
  positions_.clear();
  preparedSql_.clear();
  preparedSql_.reserve(sql_.size());
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  const std::size_t n = sql_.size();
  // Copies the text into preparedSql_ one character at a time and looks for placeholders only
  // outside quotes and comments. An unterminated quote or block comment runs to the end of the
  // text.
  for (std::size_t i = 0; i < n;) {
    const char c = sql_[i];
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
      // A repeated name reuses the same TFbParam, and positions_ maps each '?' to a parameter
      // index. For example, ':A ... :A' gives one parameter and positions_ {0, 0}. A colon not
      // followed by a letter or underscore is copied unchanged.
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
      // Each bare '?' becomes a separate unnamed parameter, which Params(index) reaches by its
      // order.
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

TFbParam& TFbQuery::Params(std::size_t index) {
  if (index >= params_.size())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *params_[index];
}

TFbField& TFbQuery::Fields(std::size_t index) {
  if (index >= fields_.size())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return fields_[index];
}

// Searches the names set in Prepare (alias first, else column name). With duplicate names the
// first column wins; a closed or unprepared query has no fields.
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

// Starts the current transaction only when it is not active, so a shared or caller-supplied
// transaction that is already running is reused.
void TFbQuery::BeginWork() {
  if (!connection_ || !connection_->Connected()) throw EDatabaseError("Banco de dados não conectado");
  if (!transaction_->Active()) transaction_->Start();
}

// Acts only on the query's own active transaction. commit false rolls back through Detach, and a
// failed commit also rolls back before rethrowing, so no handle stays open.
void TFbQuery::EndWork(bool commit) {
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
  // The statement handle is allocated only when absent; Unprepare drops it and sets it back to
  // zero.
  if (!stmt_) {
    isc_dsql_allocate_statement(status, connection_->Handle(), &stmt_);
    Check(status);
  }
  // Starts with room for 20 columns. When the server reports more (sqld greater than sqln), the
  // descriptor is enlarged and described again; a 25-column select, for example, costs one extra
  // describe.
  out_ = std::make_unique<TSqlda>(20);
  isc_dsql_prepare(status, TrHandle(), &stmt_, 0, preparedSql_.c_str(), kDialect, out_->da);
  Check(status);
  if (out_->da->sqld > out_->da->sqln) {
    out_->Resize(out_->da->sqld);
    isc_dsql_describe(status, &stmt_, kDialect, out_->da);
    Check(status);
  }
  out_->AllocateOutput();

  // The input descriptor is sized to the placeholders SetSQL found, with a minimum of one slot.
  in_ = std::make_unique<TSqlda>(std::max<int>(1, static_cast<int>(positions_.size())));
  isc_dsql_describe_bind(status, &stmt_, kDialect, in_->da);
  Check(status);
  if (in_->da->sqld > in_->da->sqln) {
    in_->Resize(in_->da->sqld);
    isc_dsql_describe_bind(status, &stmt_, kDialect, in_->da);
    Check(status);
  }
  // The server's count of inputs must match the parsed placeholders. For example, when paramCheck_
  // is off and the text still holds '?', positions_ is empty and this throws.
  if (static_cast<std::size_t>(in_->da->sqld) != positions_.size())
    throw EDatabaseError("O comando tem " + std::to_string(in_->da->sqld) + " parâmetros e " +
                         std::to_string(positions_.size()) + " foram informados");
  in_->KeepInput();

  // The reply is the item byte, a two-byte little-endian length and the value, decoded with
  // isc_vax_integer. When the item is missing, stmtType_ keeps its value.
  const char items[] = {isc_info_sql_stmt_type};
  char info[16] = {};
  isc_dsql_sql_info(status, &stmt_, sizeof items, items, sizeof info, info);
  Check(status);
  if (info[0] == isc_info_sql_stmt_type) {
    const short length = static_cast<short>(isc_vax_integer(info + 1, 2));
    stmtType_ = static_cast<int>(isc_vax_integer(info + 3, length));
  }

  fields_.clear();
  for (int i = 0; i < out_->da->sqld; ++i) {
    XSQLVAR& v = out_->da->sqlvar[i];
    // Each TFbField keeps a pointer into out_'s sqlvar. That pointer stays valid only until
    // Unprepare resets out_ and clears fields_.
    std::string name = v.aliasname_length ? std::string(v.aliasname, v.aliasname_length)
                                          : std::string(v.sqlname, v.sqlname_length);
    fields_.push_back(TFbField(*this, &v, std::move(name)));
  }
  prepared_ = true;
}

void TFbQuery::Unprepare() {
  // An open result is closed first by committing the owned transaction. If that commit throws,
  // EndWork has already rolled back, and the second call finds nothing active.
  CloseCursor();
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
    // Errors from dropping the statement are ignored, so Unprepare can run during cleanup.
    isc_dsql_free_statement(status, &stmt_, DSQL_drop);
    stmt_ = 0;
  }
  prepared_ = false;
  stmtType_ = 0;
  fields_.clear();
  in_.reset();
  out_.reset();
}

// Also rolls back an owned transaction that is still active. The destructor and the connection's
// Close and Drop call it.
void TFbQuery::Release() {
  Unprepare();
  if (own_) own_->Detach();
}

// Rebuilds each input variable from the described type, then overrides type and length with what
// the value actually holds and leaves the conversion to the server. For example, an Integer bound
// to a NUMERIC(15,2) input is sent as SQL_INT64 with scale 0.
void TFbQuery::BindParams() {
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    XSQLVAR& v = in_->da->sqlvar[i];
    const XSQLVAR& d = in_->described[i];
    const short dtype = d.sqltype & ~1;
    const TFbParam& p = *params_[positions_[i]];
    std::vector<char>& buffer = in_->data[i];
    short& ind = in_->ind[i];
    v = d;
    v.sqlscale = 0;
    ind = 0;
    const auto put = [&](short type, const void* bytes, std::size_t size) {
      buffer.assign(std::max<std::size_t>(size, 8), 0);
      std::memcpy(buffer.data(), bytes, size);
      v.sqltype = static_cast<ISC_SHORT>(type | 1);
      v.sqllen = static_cast<ISC_SHORT>(size);
    };
    // A NULL keeps the described type and scale with indicator -1. Its buffer is sqllen plus 8
    // bytes, which also covers a VARYING prefix.
    if (p.IsNull()) {
      buffer.assign(static_cast<std::size_t>(d.sqllen) + 8, 0);
      v.sqltype = static_cast<ISC_SHORT>(dtype | 1);
      v.sqlscale = d.sqlscale;
      ind = -1;
    } else if (dtype == SQL_BLOB) {
      // The blob is filled with the parameter's text form (ToText) in the current transaction, and
      // the variable carries only the 8-byte blob id.
      const ISC_QUAD id = WriteBlob(connection_->Handle(), TrHandle(), p.ToText());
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
          // Currency's raw value carries four implied decimals, so scale -4 makes raw 125000 mean
          // 12.5.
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
          // A Date parameter, or any date value bound to a DATE input, sends only the date part. A
          // TIME input gets only the time part, and anything else gets the full timestamp.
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
          // 32767 is the largest length that the ISC_SHORT sqllen can hold.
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
    // The pointers are set last so they point at the buffer after any reassignment above.
    v.sqldata = buffer.data();
    v.sqlind = &ind;
  }
}

void TFbQuery::Execute() {
  ISC_STATUS_ARRAY status;
  BindParams();
  // No input descriptor is passed when the text had no placeholders.
  XSQLDA* in = positions_.empty() ? nullptr : in_->da;
  cursor_ = false;
  singleton_ = false;
  // Selects open a cursor for Fetch. Other statements that return values, such as EXECUTE
  // PROCEDURE or INSERT ... RETURNING, fill out_ in one isc_dsql_execute2 call and count as one
  // row.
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
  // Status 100 means no more rows and is not an error. rowCount_ counts only the rows actually
  // fetched.
  if (rc == 100) return false;
  Check(status);
  ++rowCount_;
  return true;
}

// Closes the cursor without dropping the statement, so the prepared statement can run again.
// Errors are ignored because this runs in noexcept and cleanup paths.
void TFbQuery::CloseCursor() noexcept {
  if (cursor_ && stmt_) {
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &stmt_, DSQL_close);
  }
  cursor_ = false;
}

// Runs the statement and positions it on the first row. For a cursor, eof_ comes from the first
// Fetch; a singleton row is already in out_; a statement without output opens with eof_ true.
void TFbQuery::Open() {
  Close();
  if (!connection_) throw EDatabaseError("Banco de dados não conectado");
  if (own_) {
    transaction_ = own_.get();
    // A select reads in the shared transaction; anything else (a procedure, an
    // insert returning values) still commits on its own.
    if (TFbTransaction* reads = connection_->SharedReads()) {
      // The statement type is known only after Prepare, so an unprepared statement is prepared
      // under the shared transaction first. If that fails, the own transaction is restored.
      if (!prepared_) {
        transaction_ = reads;
        try {
          Prepare();
        } catch (...) {
          transaction_ = own_.get();
          throw;
        }
      }
      // Only plain selects stay on the shared read transaction; SELECT ... FOR UPDATE and
      // everything else go back to own_.
      transaction_ = stmtType_ == isc_info_sql_stmt_select ? reads : own_.get();
    }
  }
  BeginWork();
  try {
    Prepare();
    Execute();
    rowCount_ = 0;
    open_ = true;
    if (cursor_) {
      eof_ = !Fetch();
    } else {
      eof_ = !singleton_;
      rowCount_ = singleton_ ? 1 : 0;
    }
  } catch (...) {
    // Any failure closes the cursor and rolls back the owned transaction before rethrowing.
    CloseCursor();
    open_ = false;
    eof_ = true;
    EndWork(false);
    throw;
  }
}

// A singleton result has exactly one row, so Next on it only sets eof_.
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
  // Commits only the owned transaction. A query reading through the shared transaction leaves it
  // running, because EndWork ignores any transaction other than own_.
  EndWork(true);
}

// The reply is the item, a two-byte length, then sub-items (each a tag, a two-byte length and a
// value) ending with isc_info_end; the walk starts at info + 3 to skip the outer header. Insert,
// update and delete counts are added up, and select counts are not.
std::int64_t TFbQuery::RowsAffected() {
  const char items[] = {isc_info_sql_records};
  char info[128] = {};
  ISC_STATUS_ARRAY status;
  isc_dsql_sql_info(status, &stmt_, sizeof items, items, sizeof info, info);
  Check(status);
  if (info[0] != isc_info_sql_records) return 0;
  std::int64_t rows = 0;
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

std::int64_t TFbQuery::ExecSQL() {
  Close();
  if (!connection_) throw EDatabaseError("Banco de dados não conectado");
  // When the query owns a transaction, it always runs there and never in the shared read one. The
  // cursor is closed before the counts are read, and the commit comes last.
  if (own_) transaction_ = own_.get();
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
