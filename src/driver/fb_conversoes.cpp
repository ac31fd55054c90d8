// Conversions of the Firebird client layer: status vectors to EDatabaseError,
// scaled integers and ISC dates, parameter values (TFbParam) and typed column
// reads (TFbField). Used by the connection and statement code of the layer.
#include "driver/fb_conversoes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/fb_client.h"
#include "fiscal/text.h"

namespace orvik {

namespace fb {

namespace {

// Joins every message that fb_interpret produces, one per line; fb_interpret moves vector forward
// by itself. When no message comes out, a fixed text is used instead.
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

}  // namespace

// A status vector holds 1 in slot 0 and the error code in slot 1; a zero code means success.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void Check(const ISC_STATUS* status) {
  // The error code from status[1] is kept with the message so callers can test it, for example
  // through LockConflict.
  if (Failed(status)) throw EDatabaseError(StatusText(status), static_cast<long>(status[1]));
}

// Rounds the quotient to nearest, with halves going away from zero. RoundDiv(15, 10) is 2,
// RoundDiv(-15, 10) is -2 and RoundDiv(14, 10) is 1. The divisor must be positive for the
// comparison to hold.
std::int64_t RoundDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t q = value / divisor;
  std::int64_t r = value % divisor;
  if (2 * (r < 0 ? -r : r) >= divisor) q += value < 0 ? -1 : 1;  // halves away from zero
  return q;
}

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
  // A missing date falls back to 1899-12-30, so a TIME value decodes onto that day.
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
    // ISC_TIME counts ten-thousandths of a second, so the sub-second remainder divided by 10 gives
    // milliseconds; a remainder of 4567 becomes 456.
    ms = static_cast<int>((*time % ISC_TIME_SECONDS_PRECISION) / 10);
  }
  return DateTime::Encode(year, month, day, hour, minute, second, ms);
}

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
  // isc_encode_sql_time keeps whole seconds only, so milliseconds are added afterwards as
  // ten-thousandths; 250 ms adds 2500.
  ts.timestamp_time += static_cast<ISC_TIME>(p.millisecond) * 10;
  return ts;
}

}  // namespace fb

using namespace fb;

// ---------------------------------------------------------------------------
// TFbParam

void TFbParam::AsInteger(std::int64_t value) {
  // Each setter stores its value in one of the shared slots int_, double_ or text_. The kind
  // passed to Set decides which slot ToText and BindParams later read.
  int_ = value;
  Set(TKind::Integer);
}
void TFbParam::AsCurrency(Currency value) {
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
  // Date values are kept as the DateTime double; AsDate strips the time before storing.
  double_ = value.DateOnly().Value();
  Set(TKind::Date);
}
void TFbParam::AsBoolean(bool value) {
  int_ = value ? 1 : 0;
  Set(TKind::Boolean);
}
void TFbParam::AsBlob(std::string bytes) {
  text_ = std::move(bytes);
  Set(TKind::Blob);
}

// Gives the text that BindParams writes into blob inputs. Currency prints its four implied
// decimals (raw 125000 as 12.5000), and doubles print up to 15 significant digits.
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
// TFbField

bool TFbField::IsNull() const { return !query_->open_ || query_->eof_ || *var_->sqlind < 0; }

// Reads the unscaled integer in the width the column type gives. memcpy avoids assuming the buffer
// is aligned.
std::int64_t TFbField::ScaledValue() const {
  switch (SqlType()) {
    case SQL_SHORT: { std::int16_t v; std::memcpy(&v, var_->sqldata, 2); return v; }
    case SQL_LONG: { std::int32_t v; std::memcpy(&v, var_->sqldata, 4); return v; }
    case SQL_INT64: { std::int64_t v; std::memcpy(&v, var_->sqldata, 8); return v; }
    default: return 0;
  }
}

void TFbField::CannotConvert(const char* to) const {
  throw EDatabaseError("Não é possível ler o campo '" + name_ + "' como " + to);
}

// Returns the column as text in its own form. CHAR is padded to sqllen, so trailing blanks are cut
// when trim is set, except for octets columns (subtype low byte 1). VARYING data starts with a
// two-byte length.
std::string TFbField::RawText(bool trim) const {
  if (IsNull()) return {};
  char buffer[64];
  switch (SqlType()) {
    case SQL_TEXT: {
      std::string text(var_->sqldata, static_cast<std::size_t>(var_->sqllen));
      const bool octets = (var_->sqlsubtype & 0xFF) == 1;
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
    // Scaled integers print with -sqlscale decimals, so 12345 at scale -2 prints as 123.45.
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

std::int64_t TFbField::AsLargeInt() const {
  if (IsNull()) return 0;
  switch (SqlType()) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      const int decimals = -var_->sqlscale;
      // Scaled numbers round to the nearest integer with halves going away from zero: 12.50,
      // stored as 1250 at scale -2, gives 13.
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
      // One leading '+' is skipped because from_chars rejects it. The whole trimmed text must
      // parse, so '12x' or an empty text throws.
      const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
      auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
      return value;
    }
    default: CannotConvert("inteiro");
  }
}

int TFbField::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError("'" + std::to_string(value) + "' is not a valid integer value");
  return static_cast<int>(value);
}

Currency TFbField::AsCurrency() const {
  if (IsNull()) return Currency();
  switch (SqlType()) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      const int decimals = -var_->sqlscale;
      const std::int64_t v = ScaledValue();
      // Currency holds four decimals. A column with more decimals is rounded down to four
      // (1.23456, stored as 123456 at scale -5, becomes raw 12346); one with fewer is multiplied
      // up with an overflow check (1250 at scale -2 becomes 125000).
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
      // from_chars parses with '.' whatever the locale, and like the integer path it must consume
      // the whole text.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid floating point value");
      return value;
    }
    default: CannotConvert("número");
  }
}

DateTime TFbField::AsDateTime() const {
  if (IsNull()) return DateTime();
  switch (SqlType()) {
    case SQL_TYPE_DATE: return FromIsc(reinterpret_cast<const ISC_DATE*>(var_->sqldata), nullptr);
    // A TIME value comes back on the fallback date that FromIsc uses.
    case SQL_TYPE_TIME: return FromIsc(nullptr, reinterpret_cast<const ISC_TIME*>(var_->sqldata));
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, var_->sqldata, sizeof ts);
      return FromIsc(&ts.timestamp_date, &ts.timestamp_time);
    }
    default: CannotConvert("data");
  }
}

bool TFbField::AsBoolean() const {
  if (IsNull()) return false;
  switch (SqlType()) {
    // BOOLEAN is one byte. Integer columns count as true when non-zero, whatever their scale.
    case SQL_BOOLEAN: return *reinterpret_cast<const unsigned char*>(var_->sqldata) != 0;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return ScaledValue() != 0;
    default: CannotConvert("lógico");
  }
}

std::string TFbField::AsBlob() const {
  if (IsNull()) return {};
  // A non-blob column falls back to its untrimmed text.
  if (SqlType() != SQL_BLOB) return RawText(false);
  ISC_QUAD id;
  std::memcpy(&id, var_->sqldata, sizeof id);
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  isc_open_blob2(status, query_->connection_->Handle(), query_->TrHandle(), &blob, &id, 0, nullptr);
  Check(status);
  // Closer closes the blob on every exit, including a throw from Check inside the loop.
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
    // isc_segment means the segment was larger than the buffer and came back only in part; the
    // rest arrives on the next calls, so both it and 0 append. isc_segstr_eof ends the loop.
    const ISC_STATUS rc = isc_get_segment(status, &blob, &length, sizeof segment, segment);
    if (rc == isc_segstr_eof) break;
    if (rc != 0 && rc != isc_segment) Check(status);
    bytes.append(segment, length);
  }
  return bytes;
}

}  // namespace orvik
