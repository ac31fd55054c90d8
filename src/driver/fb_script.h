// Runs SQL scripts in the isql dialect (";" terminators, SET TERM, COMMIT)
// through the Firebird client layer. Used by the database creation tool and tests.
#pragma once

#include <string>
#include <vector>

#include "driver/fb_client.h"

namespace orvik {

struct TFbScriptStatement {
  std::string Text;  // without its terminator
  int Line = 0;      // line of its first character in the script
};

// Splits a script at the current terminator, outside literals, quoted names and
// comments. "SET TERM x" changes the terminator and is not returned; the
// isql-only settings SET NAMES, SET SQL DIALECT, SET AUTODDL, SET ECHO, SET BAIL,
// SET LIST and SET HEADING are dropped too.
std::vector<TFbScriptStatement> FbSplitScript(const std::string& script);

// Runs a script in one transaction that is committed after each DDL statement,
// at COMMIT and at the end; ROLLBACK rolls it back. On the first failing
// statement the transaction is rolled back and EDatabaseError says the line.
// Returns the number of statements run.
int FbExecuteScript(TFbConnection& connection, const std::string& script);

}  // namespace orvik
