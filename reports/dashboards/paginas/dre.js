/* The income statement page: draws window.__DADOS__ or what aplicarDados(...) hands over. */
var D = null;
var abertas = {};
var MESES = ['jan', 'fev', 'mar', 'abr', 'mai', 'jun', 'jul', 'ago', 'set', 'out', 'nov', 'dez'];
function num(v) { return Number(v || 0); }
function moeda(v) { v = num(v); return (v < 0 ? '-' : '') + 'R$ ' + Math.abs(v).toLocaleString('pt-BR', { minimumFractionDigits: 2, maximumFractionDigits: 2 }); }
function pct1(v) { return num(v).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 }); }
function curto(v) {
  var a = Math.abs(v), s = v < 0 ? '-' : '+';
  if (a >= 1e6) return s + (a / 1e6).toLocaleString('pt-BR', { minimumFractionDigits: 2, maximumFractionDigits: 2 }) + ' mi';
  if (a >= 1e4) return s + (a / 1e3).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 }) + ' mil';
  return s + moeda(a);
}

function mostrarCarregando() { var c = $('carregando'); if (c) c.classList.remove('off'); }
function esconderCarregando() { var c = $('carregando'); if (c) c.classList.add('off'); }
function aplicarDados(dados) {
  var t0 = performance.now();
  if (dados) D = dados;
  if (D) desenharTudo();
  esconderCarregando();
  window.__desenhoMs = performance.now() - t0;
}

/* Change badges: {t: text, c: 'bom' | 'ruim' | 'neutro'} or null. */
function seloValor(v, c, subirRuim) {
  if (c === undefined || c === null) return null;
  v = num(v); c = num(c);
  if (Math.abs(v) < 0.005 && Math.abs(c) < 0.005) return null;
  if (Math.abs(c) < 0.005) return { t: 'novo', c: 'neutro' };
  var p = (v - c) / Math.abs(c) * 100;
  if (Math.abs(p) < 0.05) return { t: '= estável', c: 'neutro' };
  var sobe = p > 0;
  return { t: (sobe ? '\u25B2 ' : '\u25BC ') + pct1(Math.abs(p)) + '%', c: (sobe !== !!subirRuim) ? 'bom' : 'ruim' };
}
function seloPontos(v, c, subirRuim) {
  if (c === undefined || c === null) return null;
  var d = num(v) - num(c);
  if (Math.abs(d) < 0.05) return { t: '= estável', c: 'neutro' };
  var sobe = d > 0;
  return { t: (sobe ? '\u25B2 ' : '\u25BC ') + pct1(Math.abs(d)) + ' pp', c: (sobe !== !!subirRuim) ? 'bom' : 'ruim' };
}
function rotuloLinha(l) { return (l.sn < 0 ? '(\u2212) ' : '') + l.rot; }
function valorLinha(l) { return l.sn < 0 && l.vl >= 0 ? moeda(l.vl).replace('-', '') : moeda(l.vl); }

function desenharTudo() {
  $('emp').textContent = D.empresa;
  $('reg').textContent = D.regime;
  $('per').textContent = fmtData(D.ini) + ' a ' + fmtData(D.fim);
  $('perAnt').textContent = D.iniAnt ? '· comparado a ' + fmtData(D.iniAnt) + ' \u2013 ' + fmtData(D.fimAnt) : '';
  $('di').value = D.ini; $('df').value = D.fim;
  desenharKpis(); desenharAvisos(); desenharTabela(); desenharCascata(); desenharEvolucao();
  desenharMargens(); desenharBarras(); desenharFiscal(); desenharDespesas(); desenharGlossario(); desenharRodape();
}

function desenharKpis() {
  var k = D.kpi, alvo = $('kpis'); limpar(alvo);
  var caixas = [
    { n: 'Faturamento', cor: 'azul', v: moeda(k.faturamento), ab: 'Receita líquida ' + moeda(k.receitaLiquida), s: seloValor(k.faturamento, k.antFaturamento, false) },
    { n: 'CMV', cor: 'ambar', v: pct1(k.cmvPct) + '%', ab: moeda(k.cmv), s: seloPontos(k.cmvPct, k.antCmvPct, true) },
    { n: 'Margem bruta', cor: 'ciano', v: pct1(k.margemBrutaPct) + '%', ab: moeda(k.lucroBruto), s: seloPontos(k.margemBrutaPct, k.antMargemPct, false) },
    { n: 'Resultado líquido', cor: k.resultado < 0 ? 'vermelho' : 'verde', v: pct1(k.resultadoPct) + '%', ab: moeda(k.resultado), s: seloValor(k.resultado, k.antResultado, false) }
  ];
  caixas.forEach(function (c) {
    var b = el('div', 'kbox ' + c.cor);
    b.appendChild(el('div', 'val', c.v)); b.appendChild(el('div', 'rot', c.n)); b.appendChild(el('div', 'abaixo', c.ab));
    var pe = el('div', 'pe');
    if (c.s) { pe.appendChild(el('span', 'selo ' + c.s.c, c.s.t)); pe.appendChild(document.createTextNode(' vs período anterior')); }
    else pe.textContent = 'sem período anterior';
    b.appendChild(pe); alvo.appendChild(b);
  });
}

function desenharAvisos() {
  var alvo = $('avisos'); limpar(alvo);
  (D.avisos || []).forEach(function (a) { alvo.appendChild(el('div', 'aviso ' + a.t, a.m)); });
}

function filhosDe() { var f = {}; (D.dre || []).forEach(function (l) { if (l.pai) f[l.pai] = true; }); return f; }
function desenharTabela() {
  var tb = $('tbDre'); limpar(tb);
  var tem = filhosDe(), pais = {};
  (D.dre || []).forEach(function (l) { pais[l.id] = l.pai; });
  function visivel(l) { var p = l.pai; while (p) { if (!abertas[p]) return false; p = pais[p]; } return true; }
  (D.dre || []).forEach(function (l) {
    var tr = el('tr', 'nv' + l.nv + ' ' + l.cls);
    tr.setAttribute('data-id', l.id);
    if (l.id === 'RES') { tr.classList.add('final'); if (l.vl < 0) tr.classList.add('negativo'); }
    if (l.cls !== 'result' && Math.abs(l.vl) < 0.005) tr.classList.add('apagada');
    if (!visivel(l)) tr.classList.add('oculta');
    var c1 = el('td');
    if (tem[l.id]) { tr.classList.add('tem-filhos'); if (abertas[l.id]) tr.classList.add('aberta'); c1.appendChild(el('span', 'seta', '\u25B6')); }
    c1.appendChild(document.createTextNode(rotuloLinha(l)));
    tr.appendChild(c1);
    var c2 = el('td', '', valorLinha(l));
    if (l.cls === 'result') c2.className = l.vl < 0 ? 'neg' : 'pos';
    tr.appendChild(c2);
    var c3 = el('td'), d = null;
    if (l.ant !== undefined && !(Math.abs(l.vl) < 0.005 && Math.abs(l.ant) < 0.005)) {
      if (Math.abs(l.ant) < 0.005) d = { t: 'novo', c: 'neutro' };
      else {
        var p = (l.vl - l.ant) / Math.abs(l.ant) * 100;
        if (Math.abs(p) < 0.05) d = { t: '=', c: 'neutro' };
        else { var bomSubir = l.cls === 'result' || l.sn >= 0; d = { t: (p > 0 ? '\u25B2 ' : '\u25BC ') + pct1(Math.abs(p)) + '%', c: (p > 0) === bomSubir ? 'bom' : 'ruim' }; }
      }
    }
    if (d) c3.appendChild(el('span', 'delta ' + d.c, d.t));
    tr.appendChild(c3);
    tr.appendChild(el('td', '', pct1(l.av)));
    if (tem[l.id]) tr.addEventListener('click', function () { alternar(l.id); });
    tb.appendChild(tr);
  });
}
function fecharAbaixo(id) { (D.dre || []).forEach(function (l) { if (l.pai === id) { delete abertas[l.id]; fecharAbaixo(l.id); } }); }
function alternar(id) { if (abertas[id]) { delete abertas[id]; fecharAbaixo(id); } else abertas[id] = true; desenharTabela(); }

function valorDe(id) { var r = 0; (D.dre || []).forEach(function (l) { if (l.id === id) r = num(l.vl); }); return r; }
function linhaDe(id) { var r = null; (D.dre || []).forEach(function (l) { if (l.id === id) r = l; }); return r; }
/* The nine steps: {n, v, total}; a change floats from the running sum. */
function passosCascata() {
  var rf = linhaDe('RF');
  return [
    { n: 'Receita bruta', v: valorDe('RB'), total: true },
    { n: 'Deduções', v: -valorDe('DED') },
    { n: 'Receita líquida', v: valorDe('RL'), total: true },
    { n: 'CMV', v: -valorDe('CMV') },
    { n: 'Lucro bruto', v: valorDe('LB'), total: true },
    { n: 'Despesas', v: -valorDe('DOP') },
    { n: 'Financeiro', v: rf ? num(rf.vl) : 0 },
    { n: 'IRPJ/CSLL', v: -valorDe('IRP') },
    { n: 'Resultado', v: valorDe('RES'), total: true }
  ];
}
function desenharCascata() {
  var alvo = $('cascata'); limpar(alvo);
  if (!(valorDe('RB') > 0)) { alvo.appendChild(el('div', 'vazio-txt', 'Sem receita no período')); return; }
  var passos = passosCascata(), soma = 0, min = 0, max = 0;
  passos.forEach(function (p) {
    p.de = p.total ? 0 : soma; p.ate = p.total ? p.v : soma + p.v; soma = p.ate;
    min = Math.min(min, p.de, p.ate); max = Math.max(max, p.de, p.ate);
  });
  var W = larguraDe(alvo, 560), H = 260, m = { e: 10, d: 10, t: 24, b: 30 }, ih = H - m.t - m.b, iw = W - m.e - m.d;
  var faixa = (max - min) || 1, bw = iw / passos.length;
  function y(v) { return m.t + (max - v) / faixa * ih; }
  var g = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H });
  g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: y(0), y2: y(0), stroke: cor('borda') }));
  passos.forEach(function (p, i) {
    var x = m.e + i * bw + bw * 0.15, w = bw * 0.7, y1 = y(Math.max(p.de, p.ate)), h = Math.max(Math.abs(y(p.de) - y(p.ate)), 1);
    var c = p.total ? cor('destaque') : Math.abs(p.v) < 0.005 ? cor('suave') : p.v < 0 ? cor('perigo') : cor('sucesso');
    var r = sv('rect', { 'class': 'barra', x: x.toFixed(1), y: y1.toFixed(1), width: w.toFixed(1), height: h.toFixed(1), fill: c, 'data-v': Math.round(p.v * 100) / 100 });
    comDica(r, p.n + '\n' + moeda(p.v));
    g.appendChild(r);
    if (!p.total) g.appendChild(svTexto(x + w / 2, y1 - 4, curto(p.v), { 'text-anchor': 'middle' }));
    if (i + 1 < passos.length) g.appendChild(sv('line', { x1: x + w, x2: x + bw, y1: y(p.ate), y2: y(p.ate), stroke: cor('suave'), 'stroke-dasharray': '3 3' }));
    g.appendChild(svTexto(x + w / 2, H - 10, p.n, { 'text-anchor': 'middle' }));
  });
  alvo.appendChild(g);
}

function desenharEvolucao() {
  var alvo = $('evolucao'); limpar(alvo);
  var ev = D.evolucao || [], algum = ev.some(function (x) { return Math.abs(x.v) > 0.005 || Math.abs(x.r) > 0.005; });
  if (ev.length < 2 || !algum) { alvo.appendChild(el('div', 'vazio-txt', 'Sem histórico para mostrar')); return; }
  var W = larguraDe(alvo, 560), H = 240, m = { e: 60, d: 10, t: 12, b: 26 }, iw = W - m.e - m.d, ih = H - m.t - m.b;
  var max = 0, min = 0;
  ev.forEach(function (x) { max = Math.max(max, x.v, x.r); min = Math.min(min, x.r); });
  var es = escala(max - min || 1, 4), topo = min + es.topo, faixa = topo - min || 1;
  function y(v) { return m.t + (topo - v) / faixa * ih; }
  var g = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H }), bw = iw / ev.length;
  for (var i = 0; i <= 4; i++) { var v = min + faixa * i / 4; g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: y(v), y2: y(v), stroke: cor('grade') })); g.appendChild(svTexto(m.e - 6, y(v) + 4, fmtMoedaCurta(v), { 'text-anchor': 'end' })); }
  g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: y(0), y2: y(0), stroke: cor('suave') }));
  var pts = [];
  ev.forEach(function (x, i) {
    var p = x.m.split('-'), rot = MESES[+p[1] - 1] + '/' + p[0].substr(2);
    var bx = m.e + i * bw + bw * 0.2, h = Math.max(Math.abs(y(0) - y(x.v)), 1);
    var r = sv('rect', { 'class': 'barra', x: bx.toFixed(1), y: Math.min(y(0), y(x.v)).toFixed(1), width: (bw * 0.6).toFixed(1), height: h.toFixed(1), fill: cor('barra'), 'data-v': x.v });
    comDica(r, rot + ' · receita ' + moeda(x.v) + ' · resultado ' + moeda(x.r));
    g.appendChild(r);
    g.appendChild(svTexto(m.e + i * bw + bw / 2, H - 8, rot, { 'text-anchor': 'middle' }));
    pts.push({ x: m.e + i * bw + bw / 2, y: y(x.r), r: x.r });
  });
  g.appendChild(sv('polyline', { points: pts.map(function (p) { return p.x.toFixed(1) + ',' + p.y.toFixed(1); }).join(' '), fill: 'none', stroke: cor('linha'), 'stroke-width': 2 }));
  pts.forEach(function (p) { g.appendChild(sv('circle', { cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: 4, fill: p.r < 0 ? cor('perigo') : cor('sucesso'), 'data-v': p.r })); });
  alvo.appendChild(g);
}

function barraLinha(alvo, titulo, valor, largura, corBarra, pe) {
  var b = el('div', 'linha-barra'), cab = el('div', 'cab');
  cab.appendChild(el('span', '', titulo)); cab.appendChild(el('b', '', valor)); b.appendChild(cab);
  var tr = el('div', 'trilho'), f = el('div'); f.style.width = Math.max(0, Math.min(100, largura)) + '%'; f.style.background = corBarra; tr.appendChild(f); b.appendChild(tr);
  if (pe) b.appendChild(el('div', 'pe', pe));
  alvo.appendChild(b);
}
function desenharMargens() {
  var alvo = $('margens'); limpar(alvo);
  var cs = (D.canais || []).filter(function (c) { return c.cmv !== undefined && c.v > 0; });
  if (!cs.length) { alvo.appendChild(el('div', 'vazio-txt', 'Sem venda com custo no período')); return; }
  cs.forEach(function (c) {
    var mg = (c.v - c.cmv) * 100 / c.v;
    barraLinha(alvo, c.n, pct1(mg) + '%', mg, mg < 0 ? cor('perigo') : mg < 15 ? cor('alerta') : cor('sucesso'), 'venda ' + moeda(c.v) + ' · custo ' + moeda(c.cmv));
  });
  alvo.appendChild(el('div', 'pe', 'Venda menos CMV do canal, antes de deduções e despesas.'));
}
function desenharBarras() {
  var alvo = $('barras'); limpar(alvo);
  var cs = (D.canais || []).filter(function (c) { return c.v > 0; });
  if (!cs.length) { alvo.appendChild(el('div', 'vazio-txt', 'Sem receita no período')); return; }
  var max = Math.max.apply(null, cs.map(function (c) { return c.v; }));
  cs.forEach(function (c) { barraLinha(alvo, c.n, moeda(c.v), c.v / max * 100, corSerie(c.c), fmtInt(c.q) + ' documento(s)'); });
}
function desenharFiscal() {
  var alvo = $('fiscal'), f = D.fiscal, k = D.kpi; limpar(alvo);
  barraLinha(alvo, 'Documentos autorizados', pct1(f.cobertura) + '%', f.cobertura, f.cobertura >= 95 ? cor('sucesso') : f.cobertura >= 70 ? cor('alerta') : cor('perigo'),
    moeda(f.total) + ' de ' + moeda(k.faturamento) + ' faturados');
  barraLinha(alvo, 'NFC-e', moeda(f.vNfce), f.total > 0 ? f.vNfce / f.total * 100 : 0, corSerie(0), fmtInt(f.qNfce) + ' nota(s)');
  barraLinha(alvo, 'NF-e 55', moeda(f.vNfe), f.total > 0 ? f.vNfe / f.total * 100 : 0, corSerie(1), fmtInt(f.qNfe) + ' nota(s)');
}
var ORDEM_GRUPOS = ['DOP', 'DFI', 'DED', 'IRP', 'RFI', 'SEM'];
var NOMES_GRUPOS = { DOP: 'Despesas operacionais', DFI: 'Despesas financeiras', DED: 'Tributos sobre vendas', IRP: 'IRPJ / CSLL', RFI: 'Receitas financeiras', SEM: 'Sem classificação (fora da DRE)' };
function desenharDespesas() {
  var alvo = $('despesas'); limpar(alvo);
  var ds = (D.despesas || []).slice();
  if (!ds.length) { alvo.appendChild(el('div', 'vazio-txt', 'Nenhuma despesa lançada no período')); return; }
  function ordem(g) { var i = ORDEM_GRUPOS.indexOf(g); return i; }
  ds.sort(function (a, b) { var d = ordem(a.g) - ordem(b.g); if (d) return d; if (a.g !== b.g) return a.g < b.g ? -1 : 1; return b.v - a.v; });
  var max = Math.max.apply(null, ds.map(function (x) { return Math.abs(x.v); })), grupo = null;
  ds.forEach(function (x) {
    if (x.g !== grupo) { grupo = x.g; alvo.appendChild(el('div', 'grupo-desp', NOMES_GRUPOS[x.g] || x.g)); }
    barraLinha(alvo, x.n, moeda(x.v), max > 0 ? Math.abs(x.v) / max * 100 : 0, cor('barra'), fmtInt(x.q) + ' título(s)' + (x.s ? ' · ' + x.s.toLowerCase() : ''));
  });
}
function desenharGlossario() {
  var g = $('glossario'); if (g.childNodes.length) return;
  [['DRE', 'Demonstração do Resultado do Exercício: o relatório que parte de tudo o que a empresa faturou e desconta, na ordem da lei, tudo o que consumiu esse dinheiro — até sobrar o lucro ou o prejuízo do período.'],
   ['CMV', 'Custo da Mercadoria Vendida: quanto custou comprar as mercadorias que foram vendidas no período. Não inclui as despesas da loja — só o custo do produto em si.'],
   ['pp (pontos percentuais)', 'A diferença entre dois percentuais. Se a margem foi de 40% para 35%, ela caiu 5 pp — e não "5%", que seria 5% de 40 (= 2).'],
   ['IRPJ / CSLL', 'Imposto de Renda da Pessoa Jurídica e Contribuição Social sobre o Lucro Líquido: os dois tributos federais que incidem sobre o LUCRO. No Simples Nacional eles já estão dentro do DAS.'],
   ['Regime de competência', 'A venda e a despesa contam no mês em que ACONTECERAM (data da venda, emissão do título), e não no mês em que o dinheiro entrou ou saiu — esse outro é o regime de caixa, o do extrato bancário.']
  ].forEach(function (t) { g.appendChild(el('dt', '', t[0])); g.appendChild(el('dd', '', t[1])); });
}
function desenharRodape() {
  var r = $('rodape'), q = D.qualidade; limpar(r);
  var itens = ['Regime de competência: a despesa entra no período em que foi incorrida (data do título), não no do pagamento.',
    'CMV apurado sobre ' + fmtInt(q.itens) + ' itens; ' + fmtInt(q.itensSemCusto) + ' sem custo cadastrado (' + moeda(q.receitaSemCusto) + ' de receita).'];
  if (q.icmsSt > 0) itens.push('ICMS-ST de ' + moeda(q.icmsSt) + ' NÃO foi deduzido: é tributo retido de terceiro e não compõe receita bruta nem dedução dela.');
  itens.push('Contas do plano marcadas como patrimoniais ou de movimento de caixa (compra de mercadoria, transferência, abertura de caixa, sangria, fornecedores) ficam fora por definição: ou já entram pelo CMV, ou não são conta de resultado.');
  itens.push('Estrutura conforme a Lei 6.404/76, art. 187.');
  itens.forEach(function (t) { r.appendChild(el('li', '', t)); });
}

(function () {
  var chips = document.querySelectorAll('.chips .chip');
  function marcar(alvo) { for (var i = 0; i < chips.length; i++) chips[i].classList.toggle('ativo', chips[i] === alvo); }
  for (var i = 0; i < chips.length; i++) chips[i].addEventListener('click', function () {
    marcar(this); enviar({ acao: 'periodo', preset: this.getAttribute('data-p') });
  });
  $('btAplicar').addEventListener('click', function () {
    var a = $('di').value, b = $('df').value;
    if (!a || !b) return;
    marcar(null); enviar({ acao: 'periodo', preset: 'livre', ini: a, fim: b });
  });
  $('btAbrir').addEventListener('click', function () { var f = filhosDe(); for (var k in f) abertas[k] = true; desenharTabela(); });
  $('btFechar').addEventListener('click', function () { abertas = {}; desenharTabela(); });
  var bt = $('btTema'); aplicarIconeTema(bt);
  bt.addEventListener('click', function () { alternarTema(bt, function () { if (D) desenharTudo(); }); });
  $('btImp').addEventListener('click', function () { window.print(); });
  prepararImpressao(function () { if (D) desenharTudo(); });
  var tm = null;
  window.addEventListener('resize', function () { clearTimeout(tm); tm = setTimeout(function () { if (D) { desenharCascata(); desenharEvolucao(); } }, 180); });
  if (window.__DADOS__) aplicarDados(window.__DADOS__);
})();
