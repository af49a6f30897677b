/*
 * Turns a caught exception into one log line holding its class, message, address, active screen
 * and a stack sketch. Registrar has Montar build the text and passes it to TLog. The screen part
 * comes from a callback that the program binds beforehand; until then a fixed placeholder fills
 * its place.
 */
#include "Diagnostico.h"

#include "base/log/Log.h"

#include <QStringList>
#include <cxxabi.h>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <typeinfo>

static std::function<QString()> GContextoDeTela;

QString NomeDaClasse(const std::exception &e) {
    const char *bruto = typeid(e).name();
    int estado = 0;
    // The demangler allocates the name with malloc, hence the free below; when it fails, the raw
    // mangled name is used.
    char *nome = abi::__cxa_demangle(bruto, nullptr, nullptr, &estado);
    QString r = QString::fromLatin1(estado == 0 && nome ? nome : bruto);
    std::free(nome);
    return r;
}

void TDiagnostico::DefinirContextoDeTela(std::function<QString()> f) { GContextoDeTela = std::move(f); }

QString TDiagnostico::ContextoDeTela() {
    try {
        // A callback that throws falls through to the placeholder, so the rest of the line is
        // still written.
        if (GContextoDeTela) return GContextoDeTela();
    } catch (...) {
    }
    return QStringLiteral("tela=- campo=-");
}

namespace {
// Load address and size of the program's own image (the main executable).
struct TImagem {
    quintptr base = 0;
    quintptr tamanho = 0;
};

int AoVerModulo(struct dl_phdr_info *info, size_t, void *dado) {
    auto *img = static_cast<TImagem *>(dado);
    // Returning 0 makes dl_iterate_phdr go on to the next module, and 1 stops it. The size is the
    // highest end among the loadable segments.
    if (info->dlpi_name && info->dlpi_name[0] != '\0') return 0;  // the first, unnamed, is the program
    quintptr fim = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            fim = std::max<quintptr>(fim, info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
    img->base = info->dlpi_addr;
    img->tamanho = fim;
    return 1;
}

TImagem Imagem() {
    TImagem img;
    dl_iterate_phdr(AoVerModulo, &img);
    return img;
}
}  // namespace

QString TDiagnostico::Pilha() {
    void *quadros[128];
    const int n = backtrace(quadros, 128);
    const TImagem img = Imagem();
    QStringList r;
    for (int i = 0; i < n && r.size() < 24; ++i) {
        const quintptr a = reinterpret_cast<quintptr>(quadros[i]);
        // Offsets from the load base stay the same wherever the image is loaded: base 0x400000 and
        // frame 0x401A2B give 1A2B. Library frames are skipped without using up the 24 places.
        if (img.tamanho && a >= img.base && a < img.base + img.tamanho)
            r << QString::number(qulonglong(a - img.base), 16).toUpper();
    }
    return r.join(QLatin1Char(','));
}

QString TDiagnostico::Montar(const std::exception &e, const void *endereco) {
    const TImagem img = Imagem();
    const quintptr a = reinterpret_cast<quintptr>(endereco);
    QString em = QStringLiteral("0x") + QString::number(qulonglong(a), 16).toUpper();
    if (img.base && a > img.base)
        em += QStringLiteral(" (offset ") + QString::number(qulonglong(a - img.base), 16).toUpper() + QStringLiteral(")");
    return NomeDaClasse(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()).trimmed() + QStringLiteral(" | em ") + em +
           QStringLiteral(" | ") + ContextoDeTela() + QStringLiteral(" | pilha: ") + Pilha();
}

void TDiagnostico::Registrar(const QString &operacao, const std::exception &e) {
    try {
        // C++ keeps no address of the throw: the caller's return address stands for it.
        TLog::Erro(QStringLiteral("Excecoes"), operacao, Montar(e, __builtin_return_address(0)));
    } catch (...) {
    }
}
