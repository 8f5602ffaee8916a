// What the Alerts screen asks of the marina network: the alarms of this vessel that the
// staff of the user's marinas acknowledged. Until the marina work installs its half the user
// belongs to no marina, so "Your marina" lists nothing.

export interface MarinaAlarm {
  id: string;
  marinaId: string;
  /** The headline, else the category's label. */
  title: string;
  at: number;
  /** "Acknowledged by {marina} staff · {time}", with the note and " · resolved" when so. */
  ackLine: string;
  ackAt: number;
}

export interface MarinaAlarmSource {
  /** The marina-acknowledged alarms of the vessel within the last 7 days, newest acknowledgement first. */
  acknowledgedAlarms(vid: string, now: number): Promise<MarinaAlarm[]>;
}

const source: MarinaAlarmSource = { acknowledgedAlarms: async () => [] };

export function marinaAlarmSource(): MarinaAlarmSource {
  return source;
}

export function installMarinaAlarmSource(patch: Partial<MarinaAlarmSource>): () => void {
  const before = { ...source };
  Object.assign(source, patch);
  return () => void Object.assign(source, before);
}
