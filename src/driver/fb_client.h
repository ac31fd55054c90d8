// Firebird client layer of the emission driver: connection, transactions and
// parameterised statements over the client library (legacy ISC API). Used by
// the settings loaders, the sale mapping, the write-back and the database tool.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/errors.h"

namespace orvik {

// A database error: the client library's interpreted message, or a field or
// parameter the statement does not have. ErrorCode is the library's first
// status code (0 for errors of this layer).
class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(const std::string& message, long errorCode = 0)
      : Exception(message), errorCode_(errorCode) {}
  long ErrorCode() const { return errorCode_; }
  // A row held by another transaction (lock or update conflict, deadlock, or a
  // key another transaction is inserting).
  bool LockConflict() const;

 private:
  long errorCode_;
};

// Where and how to attach. A Database without a host ("Dados/DADOS.FDB",
// "/var/db/x.fdb") is opened by the embedded engine inside this process; a
// server-qualified one ("host:/path", "host/3051:path", "inet://host/path")
// goes to a Firebird server through the remote provider.
struct TFbConnectionParams {
  std::string Database;
  std::string UserName = "SYSDBA";
  std::string Password;
  std::string CharSet = "UTF8";
  // Synchronous writes stored in the database header: -1 keeps what the
  // database has (on for a new one), 0 turns them off, 1 on.
  int ForcedWrites = -1;
};

// True when the database string names a server (host:path and the URL forms).
bool FbIsRemoteDatabase(const std::string& database);

// Makes the embedded engine usable by the current user. Called before the first
// attach; idempotent. See fb_conexao.cpp for what it sets.
void FbPrepareClient();

class TFbQuery;
class TFbTransaction;

class TFbConnection {
 public:
  TFbConnection() = default;
  ~TFbConnection();
  TFbConnection(const TFbConnection&) = delete;
  TFbConnection& operator=(const TFbConnection&) = delete;

  void Open(const TFbConnectionParams& params);
  // Creates a new database (UTF8 default character set, dialect 3) and stays attached.
  void Create(const TFbConnectionParams& params, int pageSize = 8192);
  // Closes every statement and rolls back every transaction of this connection.
  void Close();
  // Drops the attached database (its file is removed) and closes.
  void Drop();
  bool Connected() const { return handle_ != 0; }
  const TFbConnectionParams& Params() const { return params_; }
  // On: the selects of queries without a transaction of their own read in one
  // read-only read-committed transaction kept until the connection closes,
  // instead of a transaction started and committed for each. They see every
  // commit at once, as those did; writes keep their own transactions.
  void SetSharedReads(bool on) { sharedReads_ = on; }

  isc_db_handle* Handle() { return &handle_; }

 private:
  friend class TFbQuery;
  friend class TFbTransaction;
  void Attach(const TFbConnectionParams& params, bool create, int pageSize);
  // The shared read transaction, started when needed; nullptr when off.
  TFbTransaction* SharedReads();

  isc_db_handle handle_ = 0;
  TFbConnectionParams params_;
  std::set<TFbQuery*> queries_;
  std::set<TFbTransaction*> transactions_;
  bool sharedReads_ = false;
  std::unique_ptr<TFbTransaction> reads_;
};

// One transaction: read committed, record versions, waiting at most
// LockTimeout seconds for a row another transaction holds (0: not at all, a
// held row fails at once); read-only when asked. Rolled back when released
// while active.
class TFbTransaction {
 public:
  explicit TFbTransaction(TFbConnection& connection, int lockTimeoutSeconds = 30, bool readOnly = false);
  ~TFbTransaction();
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;

  void Start();
  void Commit();
  void Rollback();
  bool Active() const { return handle_ != 0; }
  TFbConnection& Connection() { return *connection_; }
  isc_tr_handle* Handle() { return &handle_; }

 private:
  friend class TFbConnection;
  friend class TFbQuery;
  void Detach();  // rolls back quietly

  TFbConnection* connection_;
  int lockTimeout_;
  bool readOnly_;
  isc_tr_handle handle_ = 0;
};

// A value bound to a named (":pID") or positional ("?") parameter.
class TFbParam {
 public:
  enum class TKind { Null, Integer, Currency, Double, Text, DateTime, Date, Boolean, Blob };

  explicit TFbParam(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  TKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == TKind::Null; }

  void Clear() { Set(TKind::Null); }
  void AsInteger(std::int64_t value);
  void AsCurrency(Currency value);
  void AsDouble(double value);
  void AsString(std::string value);   // UTF-8 text
  void AsDateTime(DateTime value);    // timestamp, or what the column takes
  void AsDate(DateTime value);        // the date part only
  void AsBoolean(bool value);
  void AsBlob(std::string bytes);     // binary content for a BLOB column

  std::int64_t IntegerValue() const { return int_; }
  Currency CurrencyValue() const { return Currency::FromRaw(int_); }
  double DoubleValue() const { return double_; }
  const std::string& TextValue() const { return text_; }
  DateTime DateTimeValue() const { return DateTime(double_); }
  // The value as text, for a text or blob column given a number or date.
  std::string ToText() const;

 private:
  void Set(TKind kind) { kind_ = kind; }

  std::string name_;
  TKind kind_ = TKind::Null;
  std::int64_t int_ = 0;
  double double_ = 0.0;
  std::string text_;
};

// One column of the current row. Reads follow the driver's rules: a null reads
// as "" for text, 0 for numbers and a zero DateTime.
class TFbField {
 public:
  const std::string& Name() const { return name_; }
  bool IsNull() const;
  std::string AsString() const;
  int AsInteger() const;
  std::int64_t AsLargeInt() const;
  Currency AsCurrency() const;  // exact for NUMERIC/DECIMAL of up to 4 decimals
  double AsDouble() const;
  DateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsBlob() const;  // blob bytes; other types as AsString without trimming

  short SqlType() const { return static_cast<short>(var_->sqltype & ~1); }
  short SqlScale() const { return var_->sqlscale; }

 private:
  friend class TFbQuery;
  TFbField(TFbQuery& query, XSQLVAR* var, std::string name)
      : query_(&query), var_(var), name_(std::move(name)) {}
  std::string RawText(bool trim) const;
  std::int64_t ScaledValue() const;  // integer types: the stored integer
  [[noreturn]] void CannotConvert(const char* to) const;

  TFbQuery* query_;
  XSQLVAR* var_;
  std::string name_;
};

// One statement. Without an explicit transaction each Open/ExecSQL runs in a
// transaction of its own, committed when the statement finishes (ExecSQL) or
// the cursor is closed (Open): the client's default auto-commit. A select
// opened so reads in the connection's shared read transaction when that is on.
class TFbQuery {
 public:
  explicit TFbQuery(TFbConnection& connection);
  TFbQuery(TFbConnection& connection, TFbTransaction& transaction);
  ~TFbQuery();
  TFbQuery(const TFbQuery&) = delete;
  TFbQuery& operator=(const TFbQuery&) = delete;

  // Replaces the statement (closing the previous one); lines are joined with "\n".
  void SetSQL(std::string sql);
  void SetSQL(std::initializer_list<std::string_view> lines);
  const std::string& SQL() const { return sql_; }
  // Off: ":name" is left as it is (procedure and trigger bodies in DDL).
  void SetParamCheck(bool on);

  TFbParam& ParamByName(std::string_view name);  // case-insensitive
  TFbParam& Params(std::size_t index);           // in order of first appearance
  std::size_t ParamCount() const { return params_.size(); }

  // Runs a select (or a procedure/statement that returns one row) and stands on
  // the first row; Eof when there is none.
  void Open();
  bool Active() const { return open_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return open_ && eof_ && rowCount_ == 0; }
  void Next();
  void Close();
  // Runs the statement; returns the rows inserted, updated and deleted.
  std::int64_t ExecSQL();
  // Kind of the prepared statement (isc_info_sql_stmt_*; 0 before preparing).
  int StatementType() const { return stmtType_; }

  std::size_t FieldCount() const { return fields_.size(); }
  TFbField& Fields(std::size_t index);
  TFbField* FindField(std::string_view name);
  TFbField& FieldByName(std::string_view name);  // raises "Field 'X' not found"

 private:
  friend class TFbField;
  friend class TFbConnection;
  struct TSqlda;

  void Prepare();
  void Unprepare();
  void Release();  // connection closing
  void BeginWork();
  void EndWork(bool commit);
  void CloseCursor() noexcept;
  void BindParams();
  void Execute();
  bool Fetch();
  std::int64_t RowsAffected();
  isc_tr_handle* TrHandle();

  TFbConnection* connection_;
  TFbTransaction* transaction_;            // explicit, or own_
  std::unique_ptr<TFbTransaction> own_;    // auto-commit transaction
  std::string sql_;
  bool paramCheck_ = true;
  std::string preparedSql_;                // with "?" for the named parameters
  std::vector<std::unique_ptr<TFbParam>> params_;
  std::vector<std::size_t> positions_;     // parameter of each "?" in order
  isc_stmt_handle stmt_ = 0;
  bool prepared_ = false;
  int stmtType_ = 0;
  std::unique_ptr<TSqlda> in_;
  std::unique_ptr<TSqlda> out_;
  std::vector<TFbField> fields_;
  std::vector<ISC_QUAD> blobIds_;          // ids of blob parameters just written
  bool open_ = false;
  bool cursor_ = false;
  bool eof_ = true;
  bool singleton_ = false;
  std::int64_t rowCount_ = 0;
};

}  // namespace orvik
