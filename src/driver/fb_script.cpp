// isql-style script splitting and execution for the Firebird client layer.
#include "driver/fb_script.h"

#include <cctype>

namespace orvik {

namespace {

// The statement with leading blanks and comments removed, upper-cased and with
// runs of blanks reduced to one, for recognising commands.
std::string Head(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text.compare(i, 2, "--") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      i = i == std::string::npos ? n : i + 2;
    } else {
      break;
    }
  }
  bool blank = false;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      blank = true;
    } else {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += static_cast<char>(std::toupper(c));
    }
  }
  return out;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<TFbScriptStatement> FbSplitScript(const std::string& script) {
  std::vector<TFbScriptStatement> statements;
  std::string terminator = ";";
  std::size_t start = 0;
  const std::size_t n = script.size();
  std::size_t i = 0;
  int line = 1;
  int startLine = 1;
  // Counts the newlines in the half-open range [from, to), so the line number can move past a
  // whole literal or block comment at once.
  const auto lineOf = [&](std::size_t from, std::size_t to) {
    int count = 0;
    for (std::size_t k = from; k < to; ++k) count += script[k] == '\n';
    return count;
  };
  const auto emit = [&](std::size_t end) {
    std::string text = script.substr(start, end - start);
    // Line of the first character that is not blank or comment.
    std::size_t k = 0;
    // Starts from the line the main loop reached at the previous terminator; the newlines in the
    // leading blanks and block comments are then added, so Line points at the first real word. A
    // "--" comment stops on its newline, which the blank branch counts next.
    int first = startLine;
    while (k < text.size()) {
      if (std::isspace(static_cast<unsigned char>(text[k]))) {
        first += text[k] == '\n';
        ++k;
      } else if (text.compare(k, 2, "--") == 0) {
        const std::size_t e = text.find('\n', k);
        k = e == std::string::npos ? text.size() : e;
      } else if (text.compare(k, 2, "/*") == 0) {
        const std::size_t e = text.find("*/", k + 2);
        const std::size_t stop = e == std::string::npos ? text.size() : e + 2;
        for (std::size_t m = k; m < stop; ++m) first += text[m] == '\n';
        k = stop;
      } else {
        break;
      }
    }
    // Only the leading comments are skipped by Head; anything after the first word is copied as it
    // stands, so "COMMIT -- done" becomes "COMMIT -- DONE" and is not taken as a COMMIT later. A
    // statement that is only blanks or comments gives "" and is dropped.
    const std::string head = Head(text);
    if (head.empty()) return;
    // "SET TERM x" with one word after it (Head has single blanks, none at the end).
    if (StartsWith(head, "SET TERM ") && head.size() > 9 && head.find(' ', 9) == std::string::npos) {
      // The new terminator as written (case kept), taken from the original text.
      std::string raw = text;
      // Trailing blanks are cut first, so the last blank-separated word of the original text is
      // the terminator: "SET TERM !! " sets "!!".
      const auto pos = raw.find_last_not_of(" \t\r\n");
      raw = raw.substr(0, pos + 1);
      const auto space = raw.find_last_of(" \t\r\n");
      terminator = raw.substr(space + 1);
      return;
    }
    for (const char* ignored : {"SET NAMES ", "SET SQL DIALECT ", "SET AUTODDL", "SET ECHO",
                                "SET BAIL", "SET LIST", "SET HEADING"}) {
      if (StartsWith(head, ignored)) return;
    }
    // The text keeps its leading blanks and comments; only Line skips them.
    statements.push_back({text, first});
  };
  while (i < n) {
    const char c = script[i];
    // A literal or quoted name runs to the next same quote, so a doubled quote ('it''s') just
    // opens a new literal at once. An unclosed one runs to the end of the script.
    if (c == '\'' || c == '"') {
      const std::size_t end = script.find(c, i + 1);
      const std::size_t stop = end == std::string::npos ? n : end + 1;
      line += lineOf(i, stop);
      i = stop;
    } else if (script.compare(i, 2, "--") == 0) {
      const std::size_t end = script.find('\n', i);
      // Stops on the newline itself so the last branch counts it.
      i = end == std::string::npos ? n : end;
    } else if (script.compare(i, 2, "/*") == 0) {
      const std::size_t end = script.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      line += lineOf(i, stop);
      i = stop;
    } else if (script.compare(i, terminator.size(), terminator) == 0) {
      emit(i);
      i += terminator.size();
      start = i;
      // Newlines between the terminator and the next statement are counted by emit, not here.
      startLine = line;
    } else {
      line += c == '\n';
      ++i;
    }
  }
  // Text after the last terminator is a statement too; a blank tail is dropped by emit.
  emit(n);
  return statements;
}

int FbExecuteScript(TFbConnection& connection, const std::string& script) {
  const std::vector<TFbScriptStatement> statements = FbSplitScript(script);
  // One transaction and one query serve all statements in order.
  TFbTransaction transaction(connection);
  TFbQuery query(connection, transaction);
  query.SetParamCheck(false);
  int count = 0;
  for (const TFbScriptStatement& statement : statements) {
    const std::string head = Head(statement.Text);
    try {
      if (head == "COMMIT" || head == "COMMIT WORK") {
        // Commit is called only when a transaction is active, so a repeated COMMIT does nothing.
        if (transaction.Active()) transaction.Commit();
      } else if (head == "ROLLBACK" || head == "ROLLBACK WORK") {
        transaction.Rollback();
      } else {
        query.SetSQL(statement.Text);
        query.ExecSQL();
        if (query.StatementType() == isc_info_sql_stmt_ddl) {
          query.SetSQL(std::string());  // release the statement before committing
          transaction.Commit();
        }
      }
    } catch (const EDatabaseError& e) {
      // The statement is released and the rollback tried; a rollback error is swallowed so that
      // the error raised is the statement's own.
      query.SetSQL(std::string());
      try {
        transaction.Rollback();
      } catch (const EDatabaseError&) {
      }
      throw EDatabaseError("Linha " + std::to_string(statement.Line) + ": " + e.Message(),
                           e.ErrorCode());
    }
    // Counts COMMIT and ROLLBACK lines as well as statements; a failure ends the loop first.
    ++count;
  }
  // Work after the last COMMIT or DDL is committed here.
  if (transaction.Active()) transaction.Commit();
  return count;
}

}  // namespace orvik
