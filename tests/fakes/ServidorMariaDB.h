#pragma once
// A MariaDB server for the tests of the sales-app database: the one named by VAREJO_MYSQL_HOST /
// VAREJO_MYSQL_PORTA (user VAREJO_MYSQL_USUARIO, password VAREJO_MYSQL_SENHA), or one of its own:
// a data folder from a temporary folder made by mariadb-install-db, a free port on 127.0.0.1,
// stopped by its own process id when the object goes. It makes a database and a user with a
// password for the tests.

#include <QString>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace fakes {

class ServidorMariaDB {
public:
    ServidorMariaDB();
    ~ServidorMariaDB();
    // False (with Erro()) when no server could be had (MariaDB not installed).
    bool Disponivel() const { return ok_; }
    QString Erro() const { return erro_; }
    QString Host() const { return host_; }
    int Porta() const { return porta_; }
    QString Servidor() const { return host_ + QStringLiteral(":") + QString::number(porta_); }
    QString Banco() const { return banco_; }
    QString Usuario() const { return usuario_; }
    QString Senha() const { return senha_; }
    // Runs SQL as the administrator on the test database (tables of the app side).
    bool Executar(const QString &sql, QString *erro = nullptr);
    // A port on 127.0.0.1 where nothing listens.
    static int PortaLivre();

private:
    bool iniciarProprio();
    bool ok_ = false;
    QString erro_, host_ = QStringLiteral("127.0.0.1"), banco_ = QStringLiteral("varejo_app"), usuario_ = QStringLiteral("varejo"),
                   senha_ = QStringLiteral("S3nha-App"), admin_ = QStringLiteral("root"), senhaAdmin_;
    int porta_ = 0;
    std::unique_ptr<QTemporaryDir> pasta_;
    std::unique_ptr<QProcess> processo_;
};

} // namespace fakes
