#pragma once
// Names made of printer tags on printed documents. A document built with such a name must send
// the printer the same bytes as with a harmless name of the same size, except the name itself,
// which prints as it is: no drawer kick, cut or reset of its own.
#include "platform/printing/DecodificadorTags.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace testes {

inline const QStringList &NomesHostis()
{
    static const QStringList nomes{QStringLiteral("<abre_gaveta>"), QStringLiteral("</corte>"), QStringLiteral("<zera>")};
    return nomes;
}

// `documento` gives the tagged text of the document with the name in its data. The harmless name
// is `inofensivo` repeated (a document that sorts its lines by name wants one that sorts alike).
inline void ConferirNomeHostil(const std::function<QString(const QString &nome)> &documento, char inofensivo = 'X')
{
    const impressao::ConfigDecodificador cfg;
    for (const QString &nome : NomesHostis()) {
        SCOPED_TRACE(nome.toStdString());
        impressao::DecodificadorTags dec(cfg);
        QByteArray hostil = dec.decodifica(documento(nome));
        const QByteArray semPerigo = dec.decodifica(documento(QString(int(nome.size()), QLatin1Char(inofensivo))));
        const QByteArray literal = nome.toLatin1();
        EXPECT_TRUE(hostil.contains(literal)) << "the name is printed as it is";
        const QByteArray gaveta("\x1bp", 2), corte("\x1dV", 2), zera("\x1b@", 2);
        EXPECT_EQ(hostil.count(gaveta), semPerigo.count(gaveta)) << "drawer kick";
        EXPECT_EQ(hostil.count(corte), semPerigo.count(corte)) << "cut";
        EXPECT_EQ(hostil.count(zera), semPerigo.count(zera)) << "reset";
        // the rest byte for byte, digits aside (a document may print the time of day)
        QByteArray semNome = hostil.replace(literal, QByteArray(literal.size(), inofensivo)), outro = semPerigo;
        for (QByteArray *b : {&semNome, &outro})
            for (char &ch : *b)
                if (ch >= '0' && ch <= '9')
                    ch = '0';
        qsizetype i = 0;
        while (i < semNome.size() && i < outro.size() && semNome.at(i) == outro.at(i))
            ++i;
        EXPECT_EQ(semNome.size(), outro.size());
        EXPECT_EQ(i, semNome.size()) << "first difference at byte " << i << ": \""
                                     << semNome.mid(std::max<qsizetype>(0, i - 20), 60).toStdString() << "\" against \""
                                     << outro.mid(std::max<qsizetype>(0, i - 20), 60).toStdString() << "\"";
    }
}

} // namespace testes
