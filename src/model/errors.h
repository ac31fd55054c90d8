// The system's exception classes: the engine's own errors and the few
// platform-style errors (conversion, assignment, list index) the model raises.
#pragma once

#include <stdexcept>
#include <string>

namespace orvik {

// Base of every error the system raises itself; carries the message only.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EOrvikDFeException : public Exception {
 public:
  using Exception::Exception;
};

// A request of which no byte left this machine, for a reason of the network (no
// route, refused connection, address not found, time-out before sending): the
// peer cannot have received it.
class ENadaEnviado : public EOrvikDFeException {
 public:
  using EOrvikDFeException::EOrvikDFeException;
};

class EOrvikNFeException : public EOrvikDFeException {
 public:
  using EOrvikDFeException::EOrvikDFeException;
};

// Malformed text given to a conversion (numbers, dates, hexadecimal references).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Assign between groups of different classes.
class EAssignError : public Exception {
 public:
  using Exception::Exception;
};

// Collection index outside 0 .. Count - 1.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace orvik
