// A loopback port that refuses connections: bound, never listening, closed. Used by
// the tests of an authority out of reach.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvik::test {

inline int PortaFechada() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  ::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
  ::close(fd);
  return ntohs(endereco.sin_port);
}

}  // namespace orvik::test
