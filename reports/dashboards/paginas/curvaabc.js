/* The ABC curve page: draws window.__DADOS__ or what aplicarDados(...) hands over, filters its
   product list on the screen and asks the program for recalculations, products, variants and the
   purchase preview. */
var D = null;
var grades = {}, abertas = {};
var filtroClasse = null, filtroAlerta = null, busca = '', ordem = { col: null, asc: false };
var MAX_LINHAS = 400;
var NOMES_BASE = { fat: 'faturamento', mrg: 'margem', qtd: 'quantidade' };
function num(v) { return Number(v || 0); }
/* One formatter of each kind: building them per call is what costs in a table of 400 rows. */
var FMT2 = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
var FMT1 = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
var FMT0 = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });
var FMT3 = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 3 });
function moeda(v) { v = num(v); return (v < 0 ? '-' : '') + 'R$ ' + FMT2.format(Math.abs(v)); }
function pct(v) { return FMT1.format(num(v)) + '%'; }
function nInt(v) { return FMT0.format(num(v)); }
function nQtd(v) { return FMT3.format(num(v)); }
function cobertura(c) { c = num(c); if (c < 0) return '\u2014'; if (c > 365) return '> 1 ano'; return Math.round(c) + ' d'; }
function diasSemVenda(it) {
  if (it.k === 'D' && it.mv === 1) return 'devolvido';
  if (it.dv === 0) return 'vendeu';
  if (it.dv < 0) return 'nunca';
  return it.dv + ' d';
}
function corClasse(k) { return cor('c' + (k === 'A' || k === 'B' || k === 'C' ? k : 'D')); }
function selo(k) { return el('span', 'selo ' + (k === 'A' || k === 'B' || k === 'C' ? k : 'D'), k); }

/* The alert predicates: the same as the program's. */
var ALERTAS = {
  ruptura: function (i) { return i.k === 'A' && i.e <= 0; },
  critico: function (i) { return !ALERTAS.ruptura(i) && (i.k === 'A' || i.k === 'B') && i.e > 0 && ((i.qm > 0 && i.e <= i.qm) || (i.cb >= 0 && i.cb < 7)); },
  negativa: function (i) { return i.mv === 1 && i.v > 0 && i.mg < 0 && i.sc !== 1; },
  parado: function (i) { return i.e > 0 && (i.dv >= (D ? D.parado : 90) || i.dv === -1); },
  excesso: function (i) { return i.k === 'C' && i.cb > (D ? D.excesso : 180); },
  semcusto: function (i) { return i.sc === 1; }
};
var TITULOS_ALERTA = { ruptura: 'Ruptura na curva A', critico: 'Estoque crítico', negativa: 'Venda com prejuízo',
  parado: 'Estoque parado', excesso: 'Excesso na curva C', semcusto: 'Produtos sem custo' };
function textoAlerta(a) {
  switch (a.f) {
    case 'ruptura': return a.n + ' produto(s) da curva A sem estoque; venderam ' + moeda(a.v) + ' no período.';
    case 'critico': return a.n + ' produto(s) A/B no estoque mínimo ou com menos de 7 dias de cobertura (' + moeda(a.v) + ' vendidos).';
    case 'negativa': return a.n + ' produto(s) vendidos abaixo do custo: ' + moeda(a.v) + ' de prejuízo.';
    case 'parado': return a.n + ' produto(s) sem venda há ' + D.parado + ' dias ou mais: ' + moeda(a.v) + ' imobilizados.';
    case 'excesso': return a.n + ' produto(s) da curva C com mais de ' + D.excesso + ' dias de estoque: ' + moeda(a.v) + '.';
    case 'semcusto': return a.n + ' produto(s) vendidos sem custo cadastrado (' + moeda(a.v) + '): a margem deles está inflada.';
  }
  return a.n + ' produto(s)';
}

function mostrarCarregando() { var c = $('carregando'); if (c) c.classList.remove('off'); }
function esconderCarregando() { var c = $('carregando'); if (c) c.classList.add('off'); }
function aplicarDados(dados) {
  var t0 = performance.now();
  if (dados) D = dados;
  grades = {}; abertas = {};
  if (D) desenharTudo();
  esconderCarregando();
  window.__desenhoMs = performance.now() - t0;
}
function receberGrade(id, linhas) { grades[id] = linhas || []; abertas[id] = true; desenharProdutos(); }

function valorSel(id, padrao) { var s = $(id); var v = s && s.value !== '' ? parseInt(s.value, 10) : padrao; return isNaN(v) ? padrao : v; }
function baseAtual() { var b = document.querySelector('#bases .chip.ativo'); return b ? b.getAttribute('data-b') : 'fat'; }
function enviarFiltro(extra) {
  var m = { acao: 'filtro', base: baseAtual(), emp: valorSel('selEmp', D ? D.emp : 0), grupo: valorSel('selGrupo', 0),
    marca: valorSel('selMarca', 0), forn: valorSel('selForn', 0), alvo: valorSel('selAlvo', 30), estoque: $('cbEstoque').checked ? 1 : 0 };
  if (extra) for (var k in extra) if (extra.hasOwnProperty(k)) m[k] = extra[k];
  if (enviar(m)) mostrarCarregando();
}

function desenharTudo() {
  var t = D.tot;
  $('emp').textContent = D.empresa;
  $('per').textContent = fmtData(D.ini) + ' a ' + fmtData(D.fim) + ' (' + D.dias + ' dias)';
  $('resumo').textContent = 'Base: ' + (NOMES_BASE[D.base] || D.base) + ' · ' + nInt(t.sku) + ' produtos com venda · ' + nInt(t.semGiro) + ' com estoque e sem venda';
  $('di').value = D.ini; $('df').value = D.fim;
  desenharFiltros(); desenharKpis(); desenharAlertas(); desenharPareto(); desenharMix(); desenharClasses();
  desenharProdutos(); desenharCompras(); desenharGlossario(); desenharRodape();
}

function preencher(sel, lista, primeiro, valor) {
  limpar(sel);
  var o = el('option', '', primeiro); o.value = '0'; sel.appendChild(o);
  (lista || []).forEach(function (x) { var op = el('option', '', x.n); op.value = String(x.c); sel.appendChild(op); });
  sel.value = String(valor || 0);
  if (sel.value === '') sel.value = '0';
}
function desenharFiltros() {
  var op = D.opcoes || {};
  preencher($('selEmp'), op.empresas, 'Todas as empresas', D.emp);
  $('selEmp').classList.toggle('oculto', !(op.empresas && op.empresas.length > 1));
  preencher($('selGrupo'), op.grupos, 'Todos os departamentos', D.filtros.grupo);
  preencher($('selMarca'), op.marcas, 'Todas as marcas', D.filtros.marca);
  $('selMarca').classList.toggle('oculto', !(op.marcas && op.marcas.length));
  preencher($('selForn'), op.fornecedores, 'Todos os fornecedores', D.filtros.forn);
  $('selForn').classList.toggle('oculto', !(op.fornecedores && op.fornecedores.length));
  $('selAlvo').value = String(D.alvo);
  if ($('selAlvo').value === '') { var o = el('option', '', D.alvo + ' dias'); o.value = String(D.alvo); $('selAlvo').appendChild(o); $('selAlvo').value = String(D.alvo); }
  $('cbEstoque').checked = D.filtros.estoque === 1;
  var bs = document.querySelectorAll('#bases .chip');
  for (var i = 0; i < bs.length; i++) bs[i].classList.toggle('ativo', bs[i].getAttribute('data-b') === D.base);
}

function classe(k) { for (var i = 0; i < D.classes.length; i++) if (D.classes[i].k === k) return D.classes[i]; return { sku: 0, v: 0, mg: 0, mp: 0, cp: 0, cb: -1, q: 0 }; }
function desenharKpis() {
  var t = D.tot, a = classe('A'), c = classe('C'), alvo = $('kpis'); limpar(alvo);
  var caixas = [
    { r: 'Faturamento do período', v: moeda(t.fat), ab: nInt(t.sku) + ' produtos com venda · curva A: ' + pct(Percentual(t.fat, a.v)) + ' em ' + nInt(a.sku) + ' produtos' },
    { r: 'Margem bruta', v: moeda(t.mrg), ab: pct(t.mp) + ' do faturamento · margem da A: ' + pct(a.mp) },
    { r: 'Capital em estoque', v: moeda(t.cap), ab: nInt(t.semGiro) + ' itens sem venda · parado (C + sem giro): ' + moeda(t.capParado) + ' (' + pct(Percentual(t.cap, t.capParado)) + ')' },
    { r: 'Cobertura de estoque', v: cobertura(t.cob), ab: 'curva A: ' + cobertura(a.cb) + ' · curva C: ' + cobertura(c.cb), ruim: t.cob >= 0 && t.cob < 15 }
  ];
  caixas.forEach(function (x) {
    var b = el('div', 'kbox' + (x.ruim ? ' ruim' : ''));
    b.appendChild(el('div', 'rot', x.r)); b.appendChild(el('div', 'val', x.v)); b.appendChild(el('div', 'abaixo', x.ab));
    alvo.appendChild(b);
  });
}
function Percentual(base, v) { return Math.abs(base) < 0.005 ? 0 : v * 100 / base; }

function desenharAlertas() {
  var alvo = $('alertas'); limpar(alvo);
  (D.alertas || []).forEach(function (a) {
    var c = el('div', 'alerta ' + a.t + (filtroAlerta === a.f ? ' ativo' : ''));
    c.setAttribute('data-f', a.f);
    c.appendChild(el('div', 'tit', TITULOS_ALERTA[a.f] || a.f));
    c.appendChild(el('div', 'txt', textoAlerta(a)));
    c.addEventListener('click', function () { filtroAlerta = filtroAlerta === a.f ? null : a.f; filtroClasse = null; desenharAlertas(); desenharClasses(); desenharProdutos(); });
    alvo.appendChild(c);
  });
}

function desenharPareto() {
  var alvo = $('pareto'); limpar(alvo);
  var p = D.pareto || [];
  var dica = $('paretoDica');
  dica.textContent = p.length && p.length < D.tot.sku ? 'Cada barra agrupa cerca de ' + Math.round(D.tot.sku / p.length) + ' posições vizinhas do ranking.' : '';
  if (!p.length) { alvo.appendChild(el('div', 'vazio-txt', 'Sem venda no período')); return; }
  var W = larguraDe(alvo, 420), H = 260, m = { e: 56, d: 40, t: 12, b: 22 };
  var w = W - m.e - m.d, h = H - m.t - m.b;
  var max = 0; p.forEach(function (x) { if (x.v > max) max = x.v; });
  var es = escala(max, 4);
  var svg = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H });
  for (var g = 0; g <= 4; g++) {
    var y = m.t + h - h * g / 4;
    svg.appendChild(sv('line', { x1: m.e, x2: m.e + w, y1: y, y2: y, stroke: cor('grade') }));
    svg.appendChild(svTexto(m.e - 4, y + 4, fmtMoedaCurta(es.passo * g), { 'text-anchor': 'end' }));
    svg.appendChild(svTexto(m.e + w + 4, y + 4, (25 * g) + '%', {}));
  }
  var bw = w / p.length;
  var pontos = [];
  p.forEach(function (x, i) {
    var bh = es.topo > 0 ? Math.max(0, x.v) / es.topo * h : 0;
    var r = sv('rect', { 'class': 'barra', x: m.e + i * bw + bw * 0.1, y: m.t + h - bh, width: Math.max(1, bw * 0.8), height: bh, fill: corClasse(x.k), 'data-v': x.v });
    comDica(r, x.d !== undefined ? x.d + '\n' + moeda(x.v) + ' · acumulado ' + pct(x.a)
      : x.n + ' produtos · ' + moeda(x.v) + ' · acumulado ' + pct(x.a));
    svg.appendChild(r);
    pontos.push([m.e + i * bw + bw / 2, m.t + h - h * Math.min(100, x.a) / 100]);
  });
  [[D.corteA, 'fim da A'], [D.corteB, 'fim da B']].forEach(function (c) {
    var y = m.t + h - h * c[0] / 100;
    svg.appendChild(sv('line', { x1: m.e, x2: m.e + w, y1: y, y2: y, stroke: cor('suave'), 'stroke-dasharray': '4 3' }));
    svg.appendChild(svTexto(m.e + 4, y - 3, c[1] + ' (' + c[0] + '%)', { 'class': 'rotulo-corte' }));
  });
  svg.appendChild(sv('polyline', { points: pontos.map(function (q) { return q[0] + ',' + q[1]; }).join(' '), fill: 'none', stroke: cor('linha'), 'stroke-width': 2 }));
  pontos.forEach(function (q) { svg.appendChild(sv('circle', { cx: q[0], cy: q[1], r: p.length > 60 ? 1.5 : 3, fill: cor('linha') })); });
  alvo.appendChild(svg);
}

function arco(cx, cy, r1, r2, a0, a1) {
  if (a1 - a0 >= Math.PI * 2 - 1e-6) a1 = a0 + Math.PI * 2 - 1e-4;
  var g = a1 - a0 > Math.PI ? 1 : 0;
  function pt(r, a) { return (cx + r * Math.sin(a)).toFixed(2) + ' ' + (cy - r * Math.cos(a)).toFixed(2); }
  return 'M ' + pt(r2, a0) + ' A ' + r2 + ' ' + r2 + ' 0 ' + g + ' 1 ' + pt(r2, a1) + ' L ' + pt(r1, a1) + ' A ' + r1 + ' ' + r1 + ' 0 ' + g + ' 0 ' + pt(r1, a0) + ' Z';
}
function desenharMix() {
  var alvo = $('mix'); limpar(alvo);
  var W = 300, H = 260, cx = 150, cy = 125;
  var svg = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H });
  var aneis = [{ campo: 'v', r1: 80, r2: 112, soma: 0 }, { campo: 'sku', r1: 44, r2: 74, soma: 0 }];
  aneis.forEach(function (a) {
    D.classes.forEach(function (c) { if (a.campo === 'sku' || c.k !== 'D') a.soma += Math.max(0, num(c[a.campo])); });
    var ang = 0;
    D.classes.forEach(function (c) {
      if (a.campo === 'v' && c.k === 'D') return;
      var v = Math.max(0, num(c[a.campo]));
      if (!(a.soma > 0) || !(v > 0)) return;
      var fim = ang + v / a.soma * Math.PI * 2;
      var f = sv('path', { 'class': 'fatia', d: arco(cx, cy, a.r1, a.r2, ang, fim), fill: corClasse(c.k), stroke: cor('cartao'), 'data-v': v, 'data-k': c.k });
      comDica(f, 'Classe ' + c.k + ': ' + (a.campo === 'v' ? moeda(v) + ' (' + pct(v * 100 / a.soma) + ' do faturamento)' : nInt(v) + ' produtos (' + pct(v * 100 / a.soma) + ')'));
      svg.appendChild(f);
      ang = fim;
    });
  });
  if (!svg.querySelector('path')) svg.appendChild(svTexto(cx, cy, 'Sem dados', { 'text-anchor': 'middle' }));
  var ly = H - 10;
  ['A', 'B', 'C', 'D'].forEach(function (k, i) {
    svg.appendChild(sv('rect', { x: 8 + i * 74, y: ly - 9, width: 10, height: 10, fill: corClasse(k) }));
    svg.appendChild(svTexto(22 + i * 74, ly, k === 'D' ? 'Sem giro' : 'Classe ' + k, {}));
  });
  alvo.appendChild(svg);
}

function desenharClasses() {
  var alvo = $('classes'); limpar(alvo);
  var t = D.tot, todos = t.sku + t.semGiro;
  var tab = el('table', 'tab');
  var cab = el('tr');
  ['Classe', 'Produtos', '% produtos', 'Faturamento', '% fat.', 'Margem', 'Margem %', 'Capital', 'Cobertura'].forEach(function (h, i) { cab.appendChild(el('th', i === 0 ? 'txt' : '', h)); });
  var th = el('thead'); th.appendChild(cab); tab.appendChild(th);
  var tb = el('tbody');
  D.classes.forEach(function (c) {
    var tr = el('tr', 'clicavel' + (filtroClasse === c.k ? ' ativa' : ''));
    tr.setAttribute('data-k', c.k);
    var td = el('td', 'txt'); td.appendChild(selo(c.k));
    if (c.k === 'D') td.appendChild(document.createTextNode(' sem giro'));
    tr.appendChild(td);
    tr.appendChild(el('td', '', nInt(c.sku)));
    tr.appendChild(el('td', '', pct(Percentual(todos, c.sku))));
    if (c.k === 'D') {
      var n = el('td', 'txt'); n.colSpan = 4;
      n.textContent = D.qualidade.negativos > 0 ? D.qualidade.negativos + ' produto(s) venderam e foram devolvidos por inteiro (ou venderam no prejuízo pela margem)' : '';
      tr.appendChild(n);
    } else {
      tr.appendChild(el('td', '', moeda(c.v)));
      tr.appendChild(el('td', '', pct(Percentual(t.fat, c.v))));
      tr.appendChild(el('td', c.mg < 0 ? 'neg' : '', moeda(c.mg)));
      tr.appendChild(el('td', '', pct(c.mp)));
    }
    tr.appendChild(el('td', '', moeda(c.cp)));
    tr.appendChild(el('td', '', cobertura(c.cb)));
    tr.addEventListener('click', function () { filtroClasse = filtroClasse === c.k ? null : c.k; filtroAlerta = null; desenharAlertas(); desenharClasses(); desenharProdutos(); });
    tb.appendChild(tr);
  });
  tab.appendChild(tb); alvo.appendChild(tab);
}

var COLUNAS = [
  { c: 'k', t: 'Classe', txt: true }, { c: 'd', t: 'Produto', txt: true }, { c: 'q', t: 'Qtd' }, { c: 'v', t: 'Faturamento' },
  { c: 'mg', t: 'Margem' }, { c: 'mp', t: 'Margem %' }, { c: 'ac', t: 'Acum. %' }, { c: 'e', t: 'Estoque' }, { c: 'cb', t: 'Cobertura' },
  { c: 'cp', t: 'Capital' }, { c: 'dv', t: 'Dias s/ venda' }, { c: null, t: 'Ações', txt: true }
];
function filtrados() {
  var b = busca.trim().toLowerCase();
  return (D.itens || []).filter(function (i) {
    if (filtroClasse && i.k !== filtroClasse) return false;
    if (filtroAlerta && !(ALERTAS[filtroAlerta] && ALERTAS[filtroAlerta](i))) return false;
    if (b) {
      var em = function (s) { return String(s || '').toLowerCase().indexOf(b) >= 0; };
      if (!(em(i.d) || em(i.b) || em(i.g) || em(i.f) || String(i.i).indexOf(b) >= 0)) return false;
    }
    return true;
  });
}
function ordenar(lista) {
  if (!ordem.col) return lista;
  var c = ordem.col, txt = c === 'd' || c === 'k', s = ordem.asc ? 1 : -1;
  return lista.slice().sort(function (a, b) {
    if (txt) return s * String(a[c] || '').localeCompare(String(b[c] || ''), 'pt-BR');
    return s * (num(a[c]) - num(b[c]));
  });
}
function desenharProdutos() {
  var alvo = $('produtos'); limpar(alvo);
  var fa = $('filtroAtivo');
  fa.textContent = filtroClasse ? 'Filtro: classe ' + filtroClasse : filtroAlerta ? 'Filtro: ' + (TITULOS_ALERTA[filtroAlerta] || filtroAlerta) : '';
  var lista = ordenar(filtrados());
  var tab = el('table', 'tab');
  var cab = el('tr');
  COLUNAS.forEach(function (col) {
    var h = el('th', (col.txt ? 'txt' : '') + (ordem.col && ordem.col === col.c ? ' ord' + (ordem.asc ? ' asc' : '') : ''), col.t);
    if (col.c) h.addEventListener('click', function () {
      if (ordem.col === col.c) ordem.asc = !ordem.asc; else { ordem.col = col.c; ordem.asc = false; }
      desenharProdutos();
    });
    cab.appendChild(h);
  });
  var th = el('thead'); th.appendChild(cab); tab.appendChild(th);
  var tb = el('tbody');
  var n = Math.min(lista.length, MAX_LINHAS);
  for (var r = 0; r < n; r++) linhaProduto(tb, lista[r]);
  tab.appendChild(tb); alvo.appendChild(tab);
  if (!lista.length) alvo.appendChild(el('div', 'vazio-txt', 'Nenhum produto com estes filtros.'));
  if (lista.length > MAX_LINHAS) alvo.appendChild(el('div', 'nota', 'Mostrando ' + MAX_LINHAS + ' de ' + nInt(lista.length) + ' produtos: refine a busca ou os filtros para ver os demais.'));
  var q = D.qualidade;
  if (q.mostrados < q.total) alvo.appendChild(el('div', 'nota', 'A página recebeu ' + nInt(q.mostrados) + ' dos ' + nInt(q.total) + ' produtos da curva (os primeiros de cada grupo); totais, classes, alertas e compras contam todos.'));
}
function linhaProduto(tb, i) {
  var tr = el('tr');
  tr.setAttribute('data-i', i.i);
  var c0 = el('td', 'txt'); c0.appendChild(selo(i.k)); tr.appendChild(c0);
  var c1 = el('td', 'txt prod');
  c1.appendChild(el('div', 'nome', i.d));
  c1.appendChild(el('div', 'det', [i.i, i.b, i.g, i.f].filter(function (s) { return s !== '' && s !== undefined && s !== null; }).join(' · ')));
  tr.appendChild(c1);
  tr.appendChild(el('td', '', nQtd(i.q) + ' ' + i.u));
  tr.appendChild(el('td', '', moeda(i.v)));
  tr.appendChild(el('td', i.mg < 0 ? 'neg' : '', moeda(i.mg)));
  tr.appendChild(el('td', '', pct(i.mp)));
  tr.appendChild(el('td', '', i.k === 'D' ? '\u2014' : pct(i.ac)));
  tr.appendChild(el('td', i.e < 0 ? 'neg' : '', nQtd(i.e)));
  tr.appendChild(el('td', '', cobertura(i.cb)));
  tr.appendChild(el('td', '', moeda(i.cp)));
  tr.appendChild(el('td', '', diasSemVenda(i)));
  var ac = el('td', 'txt acoes');
  var bk = el('button', '', 'Movimentação'); bk.title = 'Movimentação de estoque do produto';
  bk.addEventListener('click', function () { enviar({ acao: 'produto', id: i.i, modo: 'kardex' }); });
  var bc = el('button', '', 'Cadastro'); bc.title = 'Cadastro do produto';
  bc.addEventListener('click', function () { enviar({ acao: 'produto', id: i.i, modo: 'cadastro' }); });
  ac.appendChild(bk); ac.appendChild(bc);
  if (i.gr === 1) {
    var bg = el('button', 'bt-grade', abertas[i.i] ? 'Ocultar grade' : 'Grade');
    bg.addEventListener('click', function () {
      if (abertas[i.i]) { delete abertas[i.i]; desenharProdutos(); return; }
      if (grades[i.i]) { abertas[i.i] = true; desenharProdutos(); return; }
      enviar({ acao: 'grade', id: i.i });
    });
    ac.appendChild(bg);
  }
  tr.appendChild(ac);
  tb.appendChild(tr);
  if (abertas[i.i] && grades[i.i]) {
    var sub = el('tr', 'sub'); var td = el('td', 'txt'); td.colSpan = COLUNAS.length;
    var g = grades[i.i];
    if (!g.length) td.appendChild(el('div', 'nota', 'Sem variação de grade vendida no período para ' + i.d + '.'));
    else {
      var t = el('table', 'grade'); var h = el('tr');
      ['Tamanho', 'Cor', 'Código de barras', 'Saldo', 'Vendido', 'Faturamento'].forEach(function (x, n) { h.appendChild(el('th', n < 3 ? 'txt' : '', x)); });
      t.appendChild(h);
      g.forEach(function (x) {
        var r = el('tr');
        [x.t, x.c, x.b, nQtd(x.s), nQtd(x.vd), moeda(x.v)].forEach(function (y, n) { r.appendChild(el('td', n < 3 ? 'txt' : '', y)); });
        t.appendChild(r);
      });
      td.appendChild(t);
    }
    sub.appendChild(td); tb.appendChild(sub);
  }
}

function desenharCompras() {
  var alvo = $('compras'); limpar(alvo);
  var gs = D.compras || [], n = 0, t = 0, sc = 0;
  gs.forEach(function (g) { n += g.n; t += g.t; sc += g.nsc; });
  $('comprasCab').textContent = gs.length ? nInt(n) + ' item(ns) a repor para ' + D.alvo + ' dias de cobertura · estimado ' + moeda(t) + (sc ? ' (' + sc + ' sem custo, fora do valor)' : '') : '';
  if (!gs.length) { alvo.appendChild(el('div', 'vazio-txt', 'Nenhum item de Curva A ou B abaixo do alvo de cobertura. O que gira está abastecido.')); return; }
  gs.forEach(function (g) {
    var d = el('details', 'forn');
    var s = el('summary');
    s.appendChild(el('span', 'n', g.f));
    s.appendChild(el('span', '', g.n + ' item(ns)'));
    if (g.nsc) s.appendChild(el('span', 'vermelho', g.nsc + ' sem custo'));
    s.appendChild(el('span', '', moeda(g.t)));
    var b = el('button', 'bt nao-imprime', 'Prévia');
    b.addEventListener('click', function (ev) { ev.preventDefault(); enviar({ acao: 'previa', forn: g.fc }); });
    s.appendChild(b);
    d.appendChild(s);
    /* The items' table is made when the block opens (or the page prints): thousands of
       suggested items would otherwise be drawn folded away. */
    d._montar = function () {
      if (d._feito) return;
      d._feito = true;
      var tab = el('table', 'tab'); var h = el('tr');
      ['Classe', 'Produto', 'Estoque', 'Mínimo', 'Cobertura', 'Sugerido', 'Custo un.', 'Total'].forEach(function (x, i) { h.appendChild(el('th', i < 2 ? 'txt' : '', x)); });
      tab.appendChild(h);
      g.it.forEach(function (i) {
        var r = el('tr');
        var c0 = el('td', 'txt'); c0.appendChild(selo(i.k)); r.appendChild(c0);
        r.appendChild(el('td', 'txt', i.d));
        r.appendChild(el('td', '', nQtd(i.e)));
        r.appendChild(el('td', '', nQtd(i.qm)));
        r.appendChild(el('td', '', cobertura(i.cb)));
        r.appendChild(el('td', '', nQtd(i.s) + ' ' + i.u));
        r.appendChild(el('td', i.sc ? 'vermelho' : '', i.sc ? 'sem custo' : moeda(i.cu)));
        r.appendChild(el('td', '', i.sc ? '' : moeda(i.t)));
        tab.appendChild(r);
      });
      d.appendChild(tab);
    };
    d.addEventListener('toggle', function () { if (d.open) d._montar(); });
    alvo.appendChild(d);
  });
}

function desenharGlossario() {
  var g = $('glossario'); if (g.childNodes.length) return;
  [['Curva ABC', 'Os produtos em ordem do que mais trouxeram (faturamento, margem ou quantidade): os que somam os primeiros 80% são a curva A, até 95% a B e o resto a C.'],
   ['Sem giro', 'Produtos com saldo em estoque que não venderam no período (grupo D).'],
   ['Cobertura', 'Quantos dias o estoque atual dura no ritmo de venda do período.'],
   ['Capital imobilizado', 'Saldo em estoque vezes o custo atual do cadastro: dinheiro parado na prateleira.'],
   ['Margem', 'Faturamento menos o custo do que foi vendido (margem bruta, antes das despesas).']
  ].forEach(function (t) { g.appendChild(el('dt', '', t[0])); g.appendChild(el('dd', '', t[1])); });
}
function desenharRodape() {
  var r = $('rodape'), q = D.qualidade, t = D.tot; limpar(r);
  [ 'Faturamento: vendas finalizadas, notas de saída que não vieram de venda e, descontadas, as devoluções de clientes do período.',
    'Custo: o da venda quando gravado, senão o custo atual do cadastro. ' + nInt(q.semCusto) + ' produto(s) venderam sem custo (' + moeda(q.semCustoVl) + ').',
    'Ficam fora do ranking os produtos com faturamento (ou margem, ou quantidade) zero ou negativo no período: ' + nInt(q.negativos) + '.',
    'Cortes: A até ' + D.corteA + '%, B até ' + D.corteB + '%, C o restante; o primeiro produto é sempre A.',
    'Capital do cadastro inteiro (todas as empresas): ' + moeda(t.capTotal) + ' em ' + nInt(t.skuTotal) + ' produtos com estoque.'
  ].forEach(function (s) { r.appendChild(el('li', '', s)); });
}

(function () {
  var chips = document.querySelectorAll('.chips .chip');
  function marcar(alvo) { for (var i = 0; i < chips.length; i++) chips[i].classList.toggle('ativo', chips[i] === alvo); }
  for (var i = 0; i < chips.length; i++) chips[i].addEventListener('click', function () {
    marcar(this); enviarFiltro({ preset: this.getAttribute('data-p') });
  });
  $('btAplicar').addEventListener('click', function () {
    var a = $('di').value, b = $('df').value;
    if (!a || !b) return;
    marcar(null); enviarFiltro({ preset: 'livre', ini: a, fim: b });
  });
  var bs = document.querySelectorAll('#bases .chip');
  for (var j = 0; j < bs.length; j++) bs[j].addEventListener('click', function () {
    for (var k = 0; k < bs.length; k++) bs[k].classList.toggle('ativo', bs[k] === this);
    enviarFiltro();
  });
  ['selEmp', 'selGrupo', 'selMarca', 'selForn', 'selAlvo', 'cbEstoque'].forEach(function (id) { $(id).addEventListener('change', function () { enviarFiltro(); }); });
  $('btLimpar').addEventListener('click', function () {
    $('selGrupo').value = '0'; $('selMarca').value = '0'; $('selForn').value = '0'; $('cbEstoque').checked = false;
    filtroClasse = null; filtroAlerta = null; busca = ''; $('busca').value = '';
    enviarFiltro();
  });
  var tm = null;
  $('busca').addEventListener('input', function () { var v = this.value; clearTimeout(tm); tm = setTimeout(function () { busca = v; if (D) desenharProdutos(); }, 150); });
  $('btPreviaGeral').addEventListener('click', function () { enviar({ acao: 'previa', forn: -1 }); });
  var bt = $('btTema'); aplicarIconeTema(bt);
  bt.addEventListener('click', function () { alternarTema(bt, function () { if (D) desenharTudo(); }); });
  $('btImp').addEventListener('click', function () { window.print(); });
  prepararImpressao(function () { if (D) desenharTudo(); });
  window.addEventListener('beforeprint', function () { var ds = document.querySelectorAll('details.forn'); for (var i = 0; i < ds.length; i++) { if (ds[i]._montar) ds[i]._montar(); ds[i].open = true; } });
  var rz = null;
  window.addEventListener('resize', function () { clearTimeout(rz); rz = setTimeout(function () { if (D) desenharPareto(); }, 180); });
  if (window.__DADOS__) aplicarDados(window.__DADOS__); else if (!window.varejo) esconderCarregando();
})();
