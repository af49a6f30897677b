function aplicarDados(d){}
