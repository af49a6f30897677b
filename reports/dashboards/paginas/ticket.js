/* The average-ticket page: draws window.__DADOS__ or what aplicarDados(...) hands over. */
var D = null;
var metMapa = 'q';
var NOMES_DIA = ['Dom', 'Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb'];
var NOMES_DIA_LONGO = ['domingo', 'segunda', 'terça', 'quarta', 'quinta', 'sexta', 'sábado'];
var CANAIS = { 'Vuk': 'Vuk / Balcão', 'TOLVEX': 'Tolvisa', 'DELIVERY': 'Delivery', 'RESTAURANTE': 'Mesas / Comanda', 'ECF': 'ECF', 'ONLINE': 'Loja online' };
function nomeCanal(c) { return CANAIS.hasOwnProperty(c) ? CANAIS[c] : c; }
function ticketDe(v, q) { return q > 0 ? v / q : 0; }

function esperando(on) { document.body.classList.toggle('carregando', !!on); }
function pedir(obj) { esperando(true); if (!enviar(obj)) esperando(false); }

function aplicarDados(dados) {
  var t0 = performance.now();
  if (dados) D = dados;
  esperando(false);
  if (D) desenharTudo();
  var c = $('carregando'); if (c) c.classList.add('off');
  window.__desenhoMs = performance.now() - t0;
}

function desenharTudo() {
  if (!D) return;
  var r = D.resumo;
  $('emp').textContent = D.empresa;
  $('per').textContent = '  ' + fmtData(D.ini) + '  a  ' + fmtData(D.fim) + '  ';
  var chips = document.querySelectorAll('.chips .chip');
  for (var i = 0; i < chips.length; i++) chips[i].classList.toggle('ativo', chips[i].getAttribute('data-p') === D.preset);
  if (D.preset === 'livre') { $('datas').classList.add('on'); $('ini').value = D.ini; $('fim').value = D.fim; }
  desenharKpis(r);
  desenharHoras(r);
  desenharMapa();
  desenharSemana();
  desenharDias(r);
  desenharDist(r);
  desenharFormas();
  desenharCanais(r);
  desenharProdutos(r);
  desenharVendedores();
  var rod = 'Gerado em ' + D.geradoEm + '  ·  ' + fmtInt(r.qtd) + ' venda(s) finalizada(s) em ' + fmtInt(r.dias) + ' dia(s) com movimento';
  if (r.desc > 0) rod += '  ·  ' + fmtMoeda(r.desc) + ' concedidos em desconto';
  if (r.canc > 0) rod += '  ·  ' + fmtInt(r.canc) + ' cancelada(s), fora da conta';
  if (r.semHora > 0) rod += '  ·  ' + fmtInt(r.semHora) + ' sem horário gravado';
  $('rod-esq').textContent = rod;
}

/* Indicators */
function selo(atual, ant) {
  var s = el('span', 'selo');
  if (!(ant > 0)) { s.textContent = 'sem base anterior'; return s; }
  var v = (atual - ant) / ant * 100;
  if (Math.abs(v) < 0.05) s.textContent = '0,00%';
  else { s.textContent = (v > 0 ? '+' : '') + fmtPct(v, 2) + '%'; s.classList.add(v > 0 ? 'sobe' : 'desce'); }
  return s;
}
function tendencia(valores) {
  if (valores.length < 2) return null;
  var w = 70, h = 26, max = Math.max.apply(null, valores), min = Math.min.apply(null, valores);
  var g = sv('svg', { width: w, height: h, 'class': 'tend' });
  var pts = valores.map(function (v, i) {
    var y = max === min ? h / 2 : h - 2 - (v - min) / (max - min) * (h - 4);
    return (i / (valores.length - 1) * w).toFixed(1) + ',' + y.toFixed(1);
  });
  g.appendChild(sv('polyline', { points: pts.join(' '), fill: 'none', stroke: cor('destaque'), 'stroke-width': 1.5 }));
  return g;
}
function mediana(t) {
  if (!t.length) return 0;
  var m = Math.floor(t.length / 2);
  return t.length % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
}
function desenharKpis(r) {
  var k = $('kpis'); limpar(k);
  var comp = 'Comparado com ' + fmtData(D.iniAnt) + ' a ' + fmtData(D.fimAnt) + '.';
  var dias = D.dias || [];
  var cards = [
    { n: 'Ticket Médio', v: ticketDe(r.vl, r.qtd), a: ticketDe(r.vlAnt, r.qtdAnt), f: fmtMoeda, d: 'Faturamento dividido pelo número de atendimentos. ', t: dias.map(function (x) { return ticketDe(x.v, x.q); }), dest: true },
    { n: 'Faturamento', v: r.vl, a: r.vlAnt, f: fmtMoeda, d: 'Soma das vendas finalizadas. ', t: dias.map(function (x) { return x.v; }) },
    { n: 'Atendimentos', v: r.qtd, a: r.qtdAnt, f: fmtInt, d: 'Vendas finalizadas no período. ', t: dias.map(function (x) { return x.q; }) },
    { n: 'Itens por Atendimento', v: ticketDe(r.itens, r.qtd), a: ticketDe(r.itensAnt, r.qtdAnt), f: function (x) { return fmtPct(x, 2); }, d: 'Quantidade de itens dividida pelo número de atendimentos. ' },
    { n: 'Ticket Mediano', v: mediana(D.tickets || []), f: fmtMoeda, med: true }
  ];
  cards.forEach(function (c) {
    var e = el('div', 'kpi' + (c.dest ? ' destaque' : ''));
    e.appendChild(el('div', 'rot', c.n));
    e.appendChild(el('div', 'val', c.f(c.v)));
    var pe = el('div', 'ant');
    if (c.med) { pe.textContent = 'metade das vendas abaixo disso'; e.title = 'Valor do meio da fila. Bem abaixo da média significa poucas vendas grandes puxando o ticket médio para cima.'; }
    else {
      pe.appendChild(selo(c.v, c.a));
      if (c.a !== 0) pe.appendChild(document.createTextNode('anterior ' + c.f(c.a)));
      e.title = c.d + comp;
    }
    e.appendChild(pe);
    if (c.t) { var tg = tendencia(c.t); if (tg) e.appendChild(tg); }
    k.appendChild(e);
  });
}

/* Bars with a line on a second axis: slots [{rot, b (bar), q (sales), v (revenue), dica}] */
function barrasLinha(alvo, slots, opc) {
  limpar(alvo);
  var W = larguraDe(alvo, 480), H = 240, m = { e: 58, d: 62, t: 12, b: 28 };
  var iw = W - m.e - m.d, ih = H - m.t - m.b;
  var g = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H });
  var maxB = 0, maxL = opc.media || 0;
  slots.forEach(function (s) { if (s.b > maxB) maxB = s.b; var t = ticketDe(s.v, s.q); if (t > maxL) maxL = t; });
  var eb = escala(maxB, 4), el2 = escala(maxL, 4);
  var n = slots.length, bw = iw / Math.max(n, 1);
  for (var i = 0; i <= 4; i++) {
    var y = m.t + ih - i / 4 * ih;
    g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: y, y2: y, stroke: cor('grade') }));
    g.appendChild(svTexto(m.e - 6, y + 4, opc.fmtB(eb.passo * i), { 'text-anchor': 'end' }));
    g.appendChild(svTexto(m.e + iw + 6, y + 4, fmtMoedaCurta(el2.passo * i), { 'text-anchor': 'start' }));
  }
  var salto = Math.max(1, Math.ceil(58 / bw));
  slots.forEach(function (s, i) {
    var x = m.e + i * bw;
    if (s.q > 0) {
      var h = s.b / eb.topo * ih;
      var r = sv('rect', { 'class': 'barra', x: (x + bw * 0.15).toFixed(1), y: (m.t + ih - h).toFixed(1), width: (bw * 0.7).toFixed(1), height: Math.max(h, 0.5).toFixed(1), fill: cor('barra'), rx: 2, 'data-v': s.b });
      comDica(r, s.dica);
      g.appendChild(r);
    }
    if (i % salto === 0) g.appendChild(svTexto(x + bw / 2, H - 8, s.rot, { 'text-anchor': 'middle' }));
  });
  if (opc.media > 0) {
    var ym = m.t + ih - opc.media / el2.topo * ih;
    g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: ym, y2: ym, stroke: cor('ref'), 'stroke-dasharray': '5 4', 'stroke-width': 1.5 }));
  }
  /* The line only across consecutive slots with sales. */
  var trecho = [];
  function fechar() {
    if (trecho.length > 1) g.appendChild(sv('polyline', { points: trecho.join(' '), fill: 'none', stroke: cor('linha'), 'stroke-width': 2 }));
    trecho = [];
  }
  var pontos = [];
  slots.forEach(function (s, i) {
    if (!(s.q > 0)) { fechar(); return; }
    var t = ticketDe(s.v, s.q);
    var x = m.e + i * bw + bw / 2, y = m.t + ih - t / el2.topo * ih;
    trecho.push(x.toFixed(1) + ',' + y.toFixed(1));
    pontos.push({ x: x, y: y, t: t, s: s });
  });
  fechar();
  pontos.forEach(function (p) {
    var oco = p.s.q < 3;
    var c = sv('circle', { cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: 4, 'data-v': Math.round(p.t * 100) / 100, 'class': oco ? 'ponto oco' : 'ponto',
      fill: oco ? cor('cartao') : cor('linha'), stroke: cor('linha'), 'stroke-width': 2 });
    comDica(c, p.s.dica);
    g.appendChild(c);
  });
  alvo.appendChild(g);
}

function desenharHoras(r) {
  var alvo = $('g-hora'), picos = $('picos-hora');
  limpar(picos);
  var horas = D.horas || [];
  var media = ticketDe(r.vl, r.qtd);
  $('med-hora').textContent = 'Média do período · ' + fmtMoeda(media);
  if (!horas.length) { limpar(alvo); alvo.appendChild(el('div', 'vazio-txt', 'Nenhuma venda com horário registrado no período.')); return; }
  var porHora = {}; var totalV = 0;
  horas.forEach(function (h) { porHora[h.h] = h; totalV += h.v; });
  var ini = Math.max(0, horas[0].h - 1), fim = Math.min(23, horas[horas.length - 1].h + 1), slots = [];
  for (var h = ini; h <= fim; h++) {
    var x = porHora[h] || { h: h, q: 0, v: 0 };
    (function (x, h) {
      slots.push({ rot: h + 'h', b: x.q, q: x.q, v: x.v, dica: function () {
        return h + 'h às ' + (h + 1) + 'h\nTicket médio: ' + fmtMoeda(ticketDe(x.v, x.q)) + '\nAtendimentos: ' + fmtInt(x.q) +
          '\nFaturamento: ' + fmtMoeda(x.v) + '\n% do período: ' + fmtPct(r.vl > 0 ? x.v / r.vl * 100 : 0) + '%'; } });
    })(x, h);
  }
  barrasLinha(alvo, slots, { media: media, fmtB: fmtInt });
  var mov = horas[0], fat = horas[0], tk = null;
  horas.forEach(function (x) {
    if (x.q > mov.q) mov = x;
    if (x.v > fat.v) fat = x;
    if (x.q >= 3 && (!tk || ticketDe(x.v, x.q) > ticketDe(tk.v, tk.q))) tk = x;
  });
  if (!tk) tk = mov;
  function pico(rot, val) { var p = el('div', 'pico'); p.appendChild(el('div', 'rot', rot)); p.appendChild(el('div', 'val', val)); picos.appendChild(p); }
  pico('Hora de maior movimento', mov.h + 'h · ' + fmtInt(mov.q) + ' atendimentos');
  pico('Hora de maior ticket', tk.h + 'h · ' + fmtMoeda(ticketDe(tk.v, tk.q)));
  pico('Hora que mais fatura', fat.h + 'h · ' + fmtMoeda(fat.v));
  pico('Leitura', mov.h !== tk.h ? 'Movimento em ' + mov.h + 'h, dinheiro em ' + tk.h + 'h' : 'Movimento e ticket no mesmo horário');
}

function misturar(a, b, t) {
  function rgb(c) { c = c.replace('#', ''); if (c.length === 3) c = c.replace(/./g, '$&$&'); return [0, 2, 4].map(function (i) { return parseInt(c.substr(i, 2), 16); }); }
  var x = rgb(a), y = rgb(b);
  return 'rgb(' + x.map(function (v, i) { return Math.round(v + (y[i] - v) * t); }).join(',') + ')';
}
function desenharMapa() {
  var alvo = $('g-mapa'), esc = $('esc-mapa'); limpar(alvo); limpar(esc);
  var mapa = D.mapa || [];
  if (!mapa.length) { alvo.appendChild(el('div', 'vazio-txt', 'Nenhuma venda com horário registrado no período.')); return; }
  var hi = 23, hf = 0, cel = {};
  mapa.forEach(function (c) { if (c.h < hi) hi = c.h; if (c.h > hf) hf = c.h; cel[c.d + '_' + c.h] = c; });
  function medida(c) { return !c ? 0 : metMapa === 'q' ? c.q : metMapa === 'v' ? c.v : ticketDe(c.v, c.q); }
  var max = 0; mapa.forEach(function (c) { var v = medida(c); if (v > max) max = v; });
  var n = hf - hi + 1, W = larguraDe(alvo, 480), me = 40, cw = (W - me) / n, ch = 24, H = ch * 7 + 22;
  var g = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H });
  var fmt = metMapa === 'q' ? fmtInt : fmtMoeda;
  for (var d = 0; d < 7; d++) {
    g.appendChild(svTexto(me - 6, d * ch + ch / 2 + 4, NOMES_DIA[d], { 'text-anchor': 'end' }));
    for (var h = hi; h <= hf; h++) {
      var c = cel[d + '_' + h], v = medida(c), int = max > 0 ? Math.sqrt(v / max) : 0;
      var r = sv('rect', { 'class': 'celula', x: (me + (h - hi) * cw + 1).toFixed(1), y: d * ch + 1, width: Math.max(cw - 2, 1).toFixed(1), height: ch - 2, rx: 3,
        'data-v': Math.round(v * 100) / 100, fill: c ? misturar(cor('calor0'), cor('calor1'), int) : cor('vazio') });
      if (c) r.setAttribute('fill-opacity', (0.16 + 0.84 * int).toFixed(3));
      (function (d, h, c) { comDica(r, function () {
        return NOMES_DIA[d] + ' ' + h + 'h\nAtendimentos: ' + fmtInt(c ? c.q : 0) + '\nFaturamento: ' + fmtMoeda(c ? c.v : 0) + '\nTicket: ' + fmtMoeda(c ? ticketDe(c.v, c.q) : 0); }); })(d, h, c);
      g.appendChild(r);
    }
  }
  var salto = Math.max(1, Math.ceil(30 / cw));
  for (var h2 = hi; h2 <= hf; h2 += salto) g.appendChild(svTexto(me + (h2 - hi) * cw + cw / 2, H - 6, h2 + 'h', { 'text-anchor': 'middle' }));
  alvo.appendChild(g);
  esc.appendChild(el('span', '', fmt(0)));
  var f = el('span', 'faixa'); f.style.background = 'linear-gradient(90deg,' + cor('calor0') + ',' + cor('calor1') + ')'; esc.appendChild(f);
  esc.appendChild(el('span', '', fmt(max)));
}

function desenharSemana() {
  var alvo = $('g-semana'); limpar(alvo);
  var por = {}; (D.semana || []).forEach(function (s) { por[s.d] = s; });
  var max = 0; for (var d = 0; d < 7; d++) if (por[d]) max = Math.max(max, ticketDe(por[d].v, por[d].q));
  for (var i = 0; i < 7; i++) {
    var s = por[i] || { d: i, q: 0, v: 0 }, t = ticketDe(s.v, s.q);
    var l = el('div', 'linha-sem');
    l.appendChild(el('span', 'nome', NOMES_DIA[i] + (s.q > 0 ? '' : ' · sem venda')));
    var tr = el('div', 'trilho'), b = el('div'); b.style.width = (max > 0 ? t / max * 100 : 0) + '%'; tr.appendChild(b); l.appendChild(tr);
    l.appendChild(el('span', '', fmtMoeda(t)));
    l.appendChild(el('div', 'pe', fmtInt(s.q) + ' atendimentos · ' + fmtMoeda(s.v)));
    alvo.appendChild(l);
  }
}

function desenharDias(r) {
  var alvo = $('g-dia'), dias = D.dias || [], media = ticketDe(r.vl, r.qtd);
  $('med-dia').textContent = 'Média do período · ' + fmtMoeda(media);
  if (!dias.length) { limpar(alvo); alvo.appendChild(el('div', 'vazio-txt', 'Nenhuma venda no período.')); return; }
  var slots = dias.map(function (x) {
    var dt = dataDe(x.d);
    return { rot: fmtData(x.d).substr(0, 5), b: x.v, q: x.q, v: x.v, dica: fmtData(x.d) + ' (' + NOMES_DIA_LONGO[dt.getDay()] + ')\nTicket médio: ' + fmtMoeda(ticketDe(x.v, x.q)) +
      '\nAtendimentos: ' + fmtInt(x.q) + '\nFaturamento: ' + fmtMoeda(x.v) };
  });
  barrasLinha(alvo, slots, { media: media, fmtB: fmtMoedaCurta });
}

function quantil(t, p) {
  var pos = (t.length - 1) * p, i = Math.floor(pos), f = pos - i;
  return i + 1 < t.length ? t[i] + (t[i + 1] - t[i]) * f : t[i];
}
function desenharDist(r) {
  var alvo = $('g-dist'), nota = $('dist-nota'); limpar(alvo); nota.textContent = '';
  var t = D.tickets || [];
  if (t.length < 2) { alvo.appendChild(el('div', 'vazio-txt', 'Vendas insuficientes para a curva.')); return; }
  var p95 = quantil(t, 0.95), nb = Math.min(22, Math.max(8, Math.round(Math.sqrt(t.length))));
  var largura = escala(p95 > 0 ? p95 : t[t.length - 1] || 1, nb).passo, bins = [];
  for (var i = 0; i < nb; i++) bins.push(0);
  t.forEach(function (v) { var b = Math.floor(v / largura); if (b >= nb) b = nb - 1; if (b < 0) b = 0; bins[b]++; });
  var W = larguraDe(alvo, 360), H = 220, m = { e: 44, d: 10, t: 30, b: 24 }, iw = W - m.e - m.d, ih = H - m.t - m.b;
  var g = sv('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H }), eb = escala(Math.max.apply(null, bins), 3), bw = iw / nb;
  for (var k = 0; k <= 3; k++) {
    var y = m.t + ih - k / 3 * ih;
    g.appendChild(sv('line', { x1: m.e, x2: m.e + iw, y1: y, y2: y, stroke: cor('grade') }));
    g.appendChild(svTexto(m.e - 6, y + 4, fmtInt(eb.passo * k), { 'text-anchor': 'end' }));
  }
  bins.forEach(function (q, i) {
    var h = q / eb.topo * ih, x = m.e + i * bw;
    if (q > 0) {
      var rr = sv('rect', { 'class': 'barra', x: (x + 1).toFixed(1), y: (m.t + ih - h).toFixed(1), width: Math.max(bw - 2, 1).toFixed(1), height: Math.max(h, 0.5).toFixed(1), fill: cor('barra'), 'data-v': q });
      var faixa = i === nb - 1 ? fmtMoeda(i * largura) + ' ou mais' : fmtMoeda(i * largura) + ' a ' + fmtMoeda((i + 1) * largura);
      comDica(rr, faixa + '\n' + fmtInt(q) + ' venda(s)');
      g.appendChild(rr);
    }
    if (i % Math.max(1, Math.ceil(58 / bw)) === 0) g.appendChild(svTexto(x, H - 6, fmtMoedaCurta(i * largura), { 'text-anchor': 'start' }));
  });
  var topoEsc = largura * nb;
  function marcador(v, rot, linha) {
    var x = m.e + Math.min(v / topoEsc, 1) * iw;
    g.appendChild(sv('line', { x1: x, x2: x, y1: m.t - 4, y2: m.t + ih, stroke: cor('ref'), 'stroke-dasharray': '4 3' }));
    g.appendChild(svTexto(x + 3, 10 + linha * 12, rot + ' ' + fmtMoeda(v), { 'text-anchor': 'start' }));
  }
  marcador(mediana(t), 'Mediana', 0);
  marcador(ticketDe(r.vl, r.qtd), 'Média', 1);
  alvo.appendChild(g);
  var txt = '25% das vendas até ' + fmtMoeda(quantil(t, 0.25)) + '  ·  75% até ' + fmtMoeda(quantil(t, 0.75));
  if (p95 < t[t.length - 1]) txt += '  ·  vendas acima de ' + fmtMoeda(p95) + ' agrupadas na última barra';
  nota.textContent = txt;
}

function arco(cx, cy, r0, r1, a0, a1) {
  if (a1 - a0 >= Math.PI * 2) a1 = a0 + Math.PI * 2 - 0.0001;
  var g = a1 - a0 > Math.PI ? 1 : 0;
  function p(r, a) { return (cx + r * Math.sin(a)).toFixed(2) + ' ' + (cy - r * Math.cos(a)).toFixed(2); }
  return 'M' + p(r1, a0) + ' A' + r1 + ' ' + r1 + ' 0 ' + g + ' 1 ' + p(r1, a1) + ' L' + p(r0, a1) + ' A' + r0 + ' ' + r0 + ' 0 ' + g + ' 0 ' + p(r0, a0) + ' Z';
}
function desenharFormas() {
  var alvo = $('g-formas'); limpar(alvo);
  var f = D.formas || [];
  if (!f.length) { alvo.appendChild(el('div', 'vazio-txt', 'Sem pagamentos lançados no período.')); return; }
  var tot = 0; f.forEach(function (x) { tot += x.v; });
  var box = el('div', 'anel'), S = 170, g = sv('svg', { width: S, height: S }), a = 0;
  f.forEach(function (x, i) {
    var a1 = a + (tot > 0 ? x.v / tot : 0) * Math.PI * 2;
    var p = sv('path', { 'class': 'fatia', d: arco(S / 2, S / 2, 50, 80, a, a1), fill: corSerie(i), 'data-v': x.v });
    comDica(p, x.n + '\n' + fmtMoeda(x.v) + ' · ' + fmtPct(tot > 0 ? x.v / tot * 100 : 0) + '%');
    g.appendChild(p); a = a1;
  });
  g.appendChild(svTexto(S / 2, S / 2 - 2, 'Recebido', { 'text-anchor': 'middle' }));
  var tt = svTexto(S / 2, S / 2 + 14, fmtMoedaCurta(tot), { 'text-anchor': 'middle' }); tt.setAttribute('style', 'fill:' + cor('texto') + ';font-weight:700'); g.appendChild(tt);
  box.appendChild(g);
  var ul = el('ul');
  f.forEach(function (x, i) {
    var li = el('li'), b = el('span', 'bolinha'); b.style.background = corSerie(i); li.appendChild(b);
    li.appendChild(el('span', '', (x.n || 'Sem forma') + ' · ' + fmtPct(tot > 0 ? x.v / tot * 100 : 0) + '% · ticket ' + fmtMoeda(ticketDe(x.v, x.q))));
    ul.appendChild(li);
  });
  box.appendChild(ul); alvo.appendChild(box);
}

function desenharCanais(r) {
  var alvo = $('g-canais'); limpar(alvo);
  var c = D.canais || [];
  if (!c.length) { alvo.appendChild(el('div', 'vazio-txt', 'Nenhuma venda no período.')); return; }
  var tot = 0; c.forEach(function (x) { tot += x.v; });
  var box = el('div', 'canais'), bar = el('div', 'canal-barra');
  c.forEach(function (x, i) { var s = el('div'); s.style.width = (tot > 0 ? x.v / tot * 100 : 0) + '%'; s.style.background = corSerie(i); s.title = nomeCanal(x.n); bar.appendChild(s); });
  box.appendChild(bar);
  var ul = el('ul');
  c.forEach(function (x, i) {
    var li = el('li'), b = el('span', 'bolinha'); b.style.background = corSerie(i); li.appendChild(b);
    var t = el('span'); t.appendChild(el('b', '', nomeCanal(x.n) + ' · ticket ' + fmtMoeda(ticketDe(x.v, x.q))));
    t.appendChild(el('div', 'pe', fmtInt(x.q) + ' atendimentos · ' + fmtMoeda(x.v) + ' · ' + fmtPct(tot > 0 ? x.v / tot * 100 : 0) + '% do faturamento'));
    li.appendChild(t); ul.appendChild(li);
  });
  box.appendChild(ul); alvo.appendChild(box);
}

function listaBarras(alvo, itens, vazio, pe) {
  limpar(alvo);
  if (!itens.length) { alvo.appendChild(el('div', 'vazio-txt', vazio)); return; }
  var max = 0; itens.forEach(function (x) { if (x.v > max) max = x.v; });
  itens.forEach(function (x) {
    var it = el('div', 'item-lista'), cab = el('div', 'cab');
    cab.appendChild(el('span', 'n', x.n)); cab.appendChild(el('span', '', fmtMoeda(x.v)));
    it.appendChild(cab);
    var tr = el('div', 'trilho'), b = el('div'); b.style.width = (max > 0 ? x.v / max * 100 : 0) + '%'; tr.appendChild(b); it.appendChild(tr);
    it.appendChild(el('div', 'pe', pe(x)));
    alvo.appendChild(it);
  });
}
function desenharProdutos(r) {
  listaBarras($('g-prod'), D.produtos || [], 'Nenhum item vendido no período.', function (x) {
    return fmtQtd(x.q) + ' un  ·  presente em ' + fmtInt(x.nv) + ' de ' + fmtInt(r.qtd) + ' atendimentos (' + fmtPct(r.qtd > 0 ? x.nv / r.qtd * 100 : 0) + '%)';
  });
}
function desenharVendedores() {
  listaBarras($('g-vend'), D.vendedores || [], 'Sem vendedor identificado nas vendas.', function (x) {
    return fmtInt(x.q) + ' atendimentos  ·  ticket médio ' + fmtMoeda(ticketDe(x.v, x.q));
  });
}

/* Controls */
(function () {
  var chips = document.querySelectorAll('.chips .chip');
  for (var i = 0; i < chips.length; i++) chips[i].addEventListener('click', function () {
    var p = this.getAttribute('data-p');
    if (p === 'livre') { $('datas').classList.add('on'); $('ini').focus(); return; }
    pedir({ acao: 'periodo', preset: p, ini: '', fim: '' });
  });
  $('bt-aplicar').addEventListener('click', function () {
    var a = $('ini').value, b = $('fim').value;
    if (!a || !b) return;
    if (a > b) { var t = a; a = b; b = t; $('ini').value = a; $('fim').value = b; }
    pedir({ acao: 'periodo', preset: 'livre', ini: a, fim: b });
  });
  var mets = document.querySelectorAll('#met-mapa .chip');
  for (var j = 0; j < mets.length; j++) mets[j].addEventListener('click', function () {
    metMapa = this.getAttribute('data-m');
    for (var k = 0; k < mets.length; k++) mets[k].classList.toggle('ativo', mets[k] === this);
    desenharMapa();
  });
  var bt = $('bt-tema'); aplicarIconeTema(bt);
  bt.addEventListener('click', function () { alternarTema(bt, desenharTudo); });
  $('bt-atu').addEventListener('click', function () { pedir({ acao: 'atualizar' }); });
  $('bt-imp').addEventListener('click', function () { window.print(); });
  $('bt-sair').addEventListener('click', function () { enviar({ acao: 'sair' }); });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'F5') { e.preventDefault(); pedir({ acao: 'atualizar' }); }
    else if (e.key === 'F8') { e.preventDefault(); window.print(); }
    else if (e.key === 'Escape') { e.preventDefault(); enviar({ acao: 'sair' }); }
  });
  prepararImpressao(desenharTudo);
  var tm = null;
  window.addEventListener('resize', function () {
    clearTimeout(tm);
    tm = setTimeout(function () { if (!D) return; var r = D.resumo; desenharHoras(r); desenharMapa(); desenharDias(r); desenharDist(r); }, 180);
  });
  if (window.__DADOS__) aplicarDados(window.__DADOS__);
})();
