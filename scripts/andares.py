# The floors of the source tree, lowest first; the rooms of one floor may include each other's
# files and link each other's targets. Read by scripts/includes-acima.sh and scripts/ligacoes-acima.sh.
andares = [["base"], ["platform"], ["ui"], ["core"], ["finance", "catalogue"], ["checkout", "presale"],
           ["registers", "products"], ["fiscal"], ["payment", "purchases"], ["services", "sales", "reports"],
           ["apps"]]
andar = {sala: i for i, salas in enumerate(andares) for sala in salas}
