// nfe-util: the operator toolbox (see ferramentas.h).
#include <iostream>
#include <string>
#include <vector>

#include "driver/ferramentas.h"

int main(int argc, char** argv) {
  return orvik::ExecutarFerramentas(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
