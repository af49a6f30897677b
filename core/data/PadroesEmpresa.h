#pragma once
// The values a new company starts with (fiscal series and first numbers, the chart items its
// settings point at, its switches and the default taxes of new products): one list for every
// place that makes a company, the company register and the first company asked at the back
// office's first start.

namespace db {
class DataSet;
}

namespace padroes_empresa {

// Sets the new-company values on the current (inserted) row of an EMPRESA dataset; a column the
// dataset's table does not have is passed over. The company's identity is left alone.
void AplicarNovaEmpresa(db::DataSet &ds);

} // namespace padroes_empresa
