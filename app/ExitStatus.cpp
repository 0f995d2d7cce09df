/*
 * Gives the exit statuses their Portuguese texts and picks the status for an exception that ended
 * the program.
 */
#include "app/ExitStatus.h"

#include "platform/data/Errors.h"

const ExitStatusText kExitStatuses[7] = {
    {kExitDone, "feito: tudo o que foi pedido"},
    {kExitError, "erro: uma linha travada ou alterada por outro usuário, uma linha ou uma "
                 "tabela que o ajuste recusa, ou outro erro que não seja de conexão"},
    {kExitBadOptions, "opções inválidas"},
    {kExitRetryLater, "o servidor não responde ou a conexão caiu: tente de novo mais tarde"},
    {kExitNotAllUndone, "--undo deixou linhas sem desfazer"},
    {kExitSuspectRows, "--report encontrou linhas suspeitas"},
    {kExitWouldBeRefused, "--dry-run: o ajuste seria recusado"},
};

// Returns one of two statuses: a lost or refused connection is worth a retry, and any exception of
// another type or category is kExitError.
ExitStatus ErrorExitStatus(const std::exception& error) noexcept {
  const auto* engine = dynamic_cast<const platform::data::EDBEngineError*>(&error);
  if (engine != nullptr && engine->Category() == platform::data::ErrorCategory::Connection)
    return kExitRetryLater;
  return kExitError;
}
