// Writes seed settings files for the profile-reader fuzzer: one per syntax
// rule the reader follows.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-ini-seeds DIR\n";
    return 2;
  }
  // The seed with an embedded NUL needs its length spelled out, since a plain literal would end at
  // the NUL: 9 bytes for the section line and 12 for the rest make 21.
  const std::vector<std::string> seeds = {
      "[BDados]\nTipo=Standard\nSenhaBD=N\xE3o\nUsuarioBD=sa\nCaminho=C:\\Sistemas\\Dados\n",
      "[BDados]\r\ntipo = MSSQL \r\nCaminho=\"Fornec\"\r\n",
      "\xEF\xBB\xBF[BDados]\nSenhaBD=N\xC3\xA3o\n",
      "Tipo=x\n[ BDados ] tail\n;Tipo=y\nTipo='Interbase'\n[BDados]\nTipo=z",
      "[BDados]\nTipo=\n\n[Outra]\nCaminho=a=b\n",
      std::string("[BDados]\nTipo=MS\0SQL\n", 21),
      "[BDados\nTipo\n=\n[]\n",
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    // Binary mode keeps the bytes as listed, so the LF and CRLF seeds stay distinct on every
    // platform.
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".ini", std::ios::binary);
    out << seeds[i];
  }
  return 0;
}
